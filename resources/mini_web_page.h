#pragma once
// The stored texts of the mini web pop-up's page: what it writes when the blog page gives it
// no style sheet or no content, and the head line put before fetched content.
#include "host/text.h"

namespace quarvel {

// css.css when the notice names no style sheet: links in Verdana 12 pt, blue, red under the
// mouse, never underlined. 947 bytes.
const Text& DefaultMiniWebCss();
// miniweb1.html when the notice has no content: a centred link to the shop channel that opens
// in a new browser window. 554 bytes with the shop channel's usual address.
const Text& DefaultMiniWebPage();
// Put before fetched content, so that the page takes its look from css.css. 69 bytes.
const Text& MiniWebHeadLine();

}  // namespace quarvel
