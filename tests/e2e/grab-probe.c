/* Tries to take Ctrl+Alt+Space with an X key grab, as another program would.
 * Exit status: 0 when the grab succeeded (the key is free), 1 when the X server
 * refused it (someone holds it), 2 when there is no display. */
#include <stdio.h>
#include <stdlib.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

int main(void)
{
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "grab-probe: no display\n");
        return 2;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0x20 /* XK_space */);
    if (codes == NULL || codes[0] == XCB_NO_SYMBOL) {
        fprintf(stderr, "grab-probe: no key code for Space\n");
        return 2;
    }
    xcb_void_cookie_t cookie =
        xcb_grab_key_checked(c, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, codes[0],
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    int status = 0;
    if (error != NULL) {
        fprintf(stderr, "grab-probe: refused (error %d)\n", error->error_code);
        free(error);
        status = 1;
    }
    free(codes);
    xcb_key_symbols_free(symbols);
    xcb_disconnect(c);
    return status;
}
