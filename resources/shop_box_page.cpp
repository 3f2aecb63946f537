/*
 * Builds the shop box's page text once and returns a reference to it. The page is an inline script
 * that sets the search box's options as global variables, then a script tag whose src is
 * address::kShopScriptUrl.
 */
#include "resources/shop_box_page.h"

#include "resources/addresses.h"

namespace quarvel {

const Text& ShopBoxPageText() {
  // Text(...) turns the joined literal into a Text so that + can append the address. A page runs
  // its scripts in document order, so the option globals are set before the loaded script runs.
  static const Text text = Text(
                               "<script type='text/javascript'>\r\n"
                               "alimama_pid='mm_40718263_0_0';\r\n"
                               "alimama_type='g';\r\n"
                               "alimama_tks={};\r\n"
                               "alimama_tks.style_i=1;\r\n"
                               "alimama_tks.lg_i=0;\r\n"
                               "alimama_tks.w_i=249;\r\n"
                               "alimama_tks.h_i=45;\r\n"
                               "alimama_tks.btn_i=1;\r\n"
                               "alimama_tks.txt_s='';\r\n"
                               "alimama_tks.hot_i=0;\r\n"
                               "alimama_tks.hc_c='#0065FF';\r\n"
                               "alimama_tks.c_i=0;\r\n"
                               "alimama_tks.cid_i=0;\r\n"
                               "</script>\r\n"
                               "<script type='text/javascript' src='") +
                           address::kShopScriptUrl + "'></script>";
  return text;
}

}  // namespace quarvel
