/* Watches how responsive a program's user-interface thread is: every 5 ms it sends the window
 * of that name a _NET_WM_PING, which Qt answers from its event loop by sending it back to the
 * root window. The figure is the longest a ping waited for its answer.
 * Usage: pingwatch WINDOW_NAME FROM_MS UNTIL_MS [LOG]
 * Waits for the window, then watches from FROM_MS to UNTIL_MS after the window appeared, and
 * prints "<longest wait in ms> <pings answered> <when the longest began, s after the window appeared>".
 * With LOG, each answered ping is also written there as "<sent, s on CLOCK_MONOTONIC> <wait in ms>". */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long long now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

static int x_error = 0;
static int on_error(Display* dpy, XErrorEvent* e) {
  (void)dpy;
  (void)e;
  x_error = 1;
  return 0;
}

static Window find(Display* dpy, Window w, const char* name) {
  char* wm = NULL;
  if (XFetchName(dpy, w, &wm) && wm) {
    const int same = strcmp(wm, name) == 0;
    XFree(wm);
    if (same) return w;
  }
  Window root, parent, *children = NULL;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(dpy, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) found = find(dpy, children[i], name);
    if (children) XFree(children);
  }
  return found;
}

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  FILE* log = argc == 5 ? fopen(argv[4], "w") : NULL;
  const long long from = atoll(argv[2]) * 1000, until = atoll(argv[3]) * 1000;
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) return 2;
  XSetErrorHandler(on_error);
  Window root = DefaultRootWindow(dpy), target = 0;
  for (int i = 0; i < 2000 && !target; ++i) {
    target = find(dpy, root, argv[1]);
    if (!target) usleep(5000);
  }
  if (!target) return 3;
  const long long appeared = now_us();
  XSelectInput(dpy, root, StructureNotifyMask); /* where Qt sends its answers */
  const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);

  /* Ping number k is sent at sent[k]; its answer carries k in its timestamp field. */
  enum { kMax = 1 << 16 };
  static long long sent[kMax];
  long next = 0, answered = 0;
  long long longest = 0, longest_at = 0, last_sent = 0;
  while (now_us() - appeared < until) {
    const long long t = now_us();
    if (t - appeared >= from && t - last_sent >= 5000 && next < kMax) {
      XEvent e;
      memset(&e, 0, sizeof e);
      e.xclient.type = ClientMessage;
      e.xclient.window = target;
      e.xclient.message_type = protocols;
      e.xclient.format = 32;
      e.xclient.data.l[0] = (long)ping;
      e.xclient.data.l[1] = next + 1; /* the timestamp field: never 0 (CurrentTime) */
      e.xclient.data.l[2] = (long)target;
      sent[next++] = t;
      last_sent = t;
      XSendEvent(dpy, target, False, NoEventMask, &e);
      XSync(dpy, False);
      if (x_error) {
        /* The window was made anew (Qt does so for a window that takes a GL view): find it
         * again and send the ping once more. */
        x_error = 0;
        target = find(dpy, root, argv[1]);
        e.xclient.window = target;
        if (target) XSendEvent(dpy, target, False, NoEventMask, &e);
        XFlush(dpy);
      }
    }
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type != ClientMessage || (Atom)e.xclient.data.l[0] != ping) continue;
      const long k = e.xclient.data.l[1] - 1;
      if (k < 0 || k >= next) continue;
      const long long waited = now_us() - sent[k];
      if (log) fprintf(log, "%.3f %.1f\n", sent[k] / 1e6, waited / 1000.0);
      if (waited > longest) {
        longest = waited;
        longest_at = sent[k] - appeared;
      }
      ++answered;
    }
    usleep(1000);
  }
  /* Answers come in order: a ping still unanswered has waited at least until now. */
  if (answered < next && now_us() - sent[answered] > longest) {
    longest = now_us() - sent[answered];
    longest_at = sent[answered] - appeared;
  }
  if (log) fclose(log);
  printf("%.1f %ld %.1f\n", longest / 1000.0, answered, longest_at / 1e6);
  return 0;
}
