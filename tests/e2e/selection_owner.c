/* Another X client for the global key's tests. With a text, it shows a small window and owns
 * the primary selection with that text (UTF-8), as a program whose text the user has selected;
 * with --grab MODS KEYSYM, it grabs that key on the root window, as a program that took the key
 * first. It prints "ready" once it owns or holds what it was asked to, and runs until killed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

/* Interns the name and creates the atom if the server lacks it. A failed reply gives
   XCB_ATOM_NONE. */
static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
  xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
  free(r);
  return a;
}

static int grab(xcb_connection_t* c, xcb_screen_t* screen, uint16_t mods, uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  /* One entry for each keycode the server uses; with the usual range 8 to 255 that is 248. */
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, (uint8_t)count), NULL);
  if (!map) return 1;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  int grabbed = 0;
  for (int i = 0; i < count; ++i) {
    /* The mapping holds keysyms_per_keycode entries for each keycode. Only the first column, the
       unshifted symbol, is compared. */
    if (syms[i * map->keysyms_per_keycode] != keysym) continue;
    /* A checked grab, so a key already grabbed by another client is reported here rather than as a
       later asynchronous error. */
    xcb_generic_error_t* e = xcb_request_check(
        c, xcb_grab_key_checked(c, 1, screen->root, mods, (xcb_keycode_t)(setup->min_keycode + i),
                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (e) {
      free(e);
      return 1;
    }
    /* Every keycode that carries the keysym is grabbed, since one symbol may sit on several keys.
       No match at all counts as a failure. */
    grabbed = 1;
  }
  free(map);
  return grabbed ? 0 : 1;
}

int main(int argc, char** argv) {
  xcb_connection_t* c = xcb_connect(NULL, NULL);
  /* Exit 2 means no display or no argument, 3 a failed grab, and 4 a selection that was not won. */
  if (xcb_connection_has_error(c) || argc < 2) return 2;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (strcmp(argv[1], "--grab") == 0) {
    /* strtoul with base 0 accepts decimal, hex with a 0x prefix, or octal. */
    if (argc < 4 || grab(c, screen, (uint16_t)strtoul(argv[2], NULL, 0), (uint32_t)strtoul(argv[3], NULL, 0)))
      return 3;
    printf("ready\n");
    fflush(stdout);
    /* The grab lasts only as long as the connection, so events are drained until the server closes
       it or the process is killed. */
    for (xcb_generic_event_t* e; (e = xcb_wait_for_event(c)); free(e)) {
    }
    return 0;
  }

  const char* text = argv[1];
  xcb_window_t w = xcb_generate_id(c);
  /* The values follow the mask bits in ascending order: background pixel, then event mask. */
  const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 100, 100, 300, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                    values);
  const char* title = "selection owner";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      (uint32_t)strlen(title), title);
  xcb_map_window(c, w);
  const xcb_atom_t utf8 = atom(c, "UTF8_STRING"), targets = atom(c, "TARGETS");
  /* Set with CurrentTime and then read back, because the set request itself reports nothing if
     ownership was not taken. */
  xcb_set_selection_owner(c, w, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, XCB_ATOM_PRIMARY), NULL);
  if (!owner || owner->owner != w) return 4;
  free(owner);
  printf("ready\n");
  fflush(stdout);

  for (xcb_generic_event_t* e; (e = xcb_wait_for_event(c)); free(e)) {
    /* The high bit marks events sent by other clients; masking it keeps such requests too. */
    if ((e->response_type & 0x7f) != XCB_SELECTION_REQUEST) continue;
    const xcb_selection_request_event_t* r = (const xcb_selection_request_event_t*)e;
    xcb_selection_notify_event_t n = {0};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = r->time;
    n.requestor = r->requestor;
    n.selection = r->selection;
    n.target = r->target;
    /* A requestor that names no property gets the answer in the property named like the target. */
    n.property = r->property ? r->property : r->target;
    /* TARGETS is answered with the two formats handled here, as 32-bit atoms. */
    if (r->target == targets) {
      const xcb_atom_t offered[] = {targets, utf8};
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, n.property, XCB_ATOM_ATOM, 32, 2, offered);
    } else if (r->target == utf8) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, n.property, utf8, 8, (uint32_t)strlen(text),
                          text);
    } else {
      /* Any other target is refused with a None property in the notify. */
      n.property = XCB_ATOM_NONE;
    }
    /* An empty event mask delivers the notify to the client that created the requestor window. */
    xcb_send_event(c, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, (const char*)&n);
    /* Flushed so the reply leaves before the loop blocks waiting for the next event. */
    xcb_flush(c);
  }
  return 0;
}
