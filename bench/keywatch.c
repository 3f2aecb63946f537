/* Presses the global key (Ctrl+Alt+Q) through XTest while this client owns the primary
 * selection with a term, and reports how long it takes until a screen pixel in the search box
 * shows the term drawn selected (a colour that is neither white nor the desktop's black or
 * white). The key is pressed once more after each round, to put the window away again.
 * Usage: keywatch X Y ROUNDS TERM
 * Prints one figure in ms per round. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static Display* dpy;
static Window owner;
static Atom utf8, targets;
static const char* term;

/* Answers the program's requests for the selection while the figures are taken. */
static void serve(void) {
  while (XPending(dpy)) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type != SelectionRequest) continue;
    XSelectionRequestEvent* r = &e.xselectionrequest;
    XSelectionEvent n = {.type = SelectionNotify,
                         .requestor = r->requestor,
                         .selection = r->selection,
                         .target = r->target,
                         .property = r->property ? r->property : r->target,
                         .time = r->time};
    if (r->target == targets) {
      Atom offered[] = {targets, utf8};
      XChangeProperty(dpy, r->requestor, n.property, XA_ATOM, 32, PropModeReplace, (unsigned char*)offered,
                      2);
    } else if (r->target == utf8) {
      XChangeProperty(dpy, r->requestor, n.property, utf8, 8, PropModeReplace, (const unsigned char*)term,
                      (int)strlen(term));
    } else {
      n.property = None;
    }
    XSendEvent(dpy, r->requestor, False, 0, (XEvent*)&n);
    XFlush(dpy);
  }
}

static int term_shown(int x, int y) {
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long p = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return p != 0xffffff && p != 0;
}

static void press_key(void) {
  const KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L), alt = XKeysymToKeycode(dpy, XK_Alt_L),
                q = XKeysymToKeycode(dpy, XK_q);
  XTestFakeKeyEvent(dpy, ctrl, True, CurrentTime);
  XTestFakeKeyEvent(dpy, alt, True, CurrentTime);
  XTestFakeKeyEvent(dpy, q, True, CurrentTime);
  XTestFakeKeyEvent(dpy, q, False, CurrentTime);
  XTestFakeKeyEvent(dpy, alt, False, CurrentTime);
  XTestFakeKeyEvent(dpy, ctrl, False, CurrentTime);
  XFlush(dpy);
}

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const int x = atoi(argv[1]), y = atoi(argv[2]), rounds = atoi(argv[3]);
  term = argv[4];
  dpy = XOpenDisplay(NULL);
  if (!dpy) return 1;
  utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  targets = XInternAtom(dpy, "TARGETS", False);
  owner = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(dpy, XA_PRIMARY, owner, CurrentTime);
  if (XGetSelectionOwner(dpy, XA_PRIMARY) != owner) return 1;
  for (int i = 0; i < rounds; ++i) {
    /* Put away: wait until the term is off the screen. */
    for (double until = now_ms() + 5000; term_shown(x, y);) {
      if (now_ms() > until) return 4; /* the window did not go away */
      serve();
      usleep(2000);
    }
    usleep(300000);
    const double start = now_ms();
    press_key();
    int seen = 0;
    while (!(seen = term_shown(x, y)) && now_ms() - start < 5000) {
      serve();
      usleep(200);
    }
    if (!seen) return 3;
    printf("%.1f\n", now_ms() - start);
    fflush(stdout);
    /* Let it settle, then the key once more takes the window away. */
    for (double until = now_ms() + 300; now_ms() < until;) {
      serve();
      usleep(2000);
    }
    press_key();
  }
  return 0;
}
