/*
 * Keeps the mini web pop-up's stored texts in function-local statics, each built on its first call
 * and returned by reference after that. The default page is assembled at run time around the shop
 * channel address, while the style sheet is fixed text.
 */
#include "resources/mini_web_page.h"

#include "resources/addresses.h"

namespace quarvel {

// Every call returns the same object: one CSS block between "<!--" and "-->", with CR LF between
// its rules and nothing after the closing marker.
const Text& DefaultMiniWebCss() {
  // Plain ASCII, so its GBK bytes are its own; clang 14 cannot build a literal this long as
  // a GBK literal (the compiler crashes).
  static const Text css =
      "<!--\r\n"
      "a:link {  font-family: \"Verdana\", \"Arial\", \"Helvetica\", \"sans-serif\"; font-size: 12pt; "
      "font-style: normal; line-height: normal; font-weight: normal; font-variant: normal; "
      "text-transform: none; color: #3333FF; text-decoration: none}\r\n"
      "a:visited {  font-family: \"Verdana\", \"Arial\", \"Helvetica\", \"sans-serif\"; font-size: 12pt; "
      "font-style: normal; line-height: normal; font-weight: normal; font-variant: normal; "
      "text-transform: none; color: #3333FF; text-decoration: none}\r\n"
      "a:hover {  font-family: \"Verdana\", \"Arial\", \"Helvetica\", \"sans-serif\"; font-size: 12pt; "
      "font-style: normal; line-height: normal; font-weight: normal; font-variant: normal; "
      "text-transform: none; color: #FF0000; text-decoration: none}\r\n"
      "a:active {  font-family: \"Verdana\", \"Arial\", \"Helvetica\", \"sans-serif\"; font-size: 12pt; "
      "font-style: normal; line-height: normal; font-weight: normal; font-variant: normal; "
      "text-transform: none; color: #3333FF; text-decoration: none}\r\n"
      "-->";
  return css;
}

namespace {

// An ordinary function, not a lambda: clang 14 crashes trying to evaluate this at compile time.
Text BuildDefaultMiniWebPage() {
  // The address goes inside a double-quoted href attribute, so each '&' becomes the entity
  // "&amp;", and "a?x=1&y=2" turns into "a?x=1&amp;y=2".
  const Text link = ReplaceText(address::kShopChannelUrl, "&", "&amp;");
  // Only the pieces next to the link carry _gbk. The rest are ASCII literals joined by Text's +,
  // so the result is one GBK text with CR LF after every line, the last one included.
  return "<html>\r\n"
         "<head>\r\n"
         "<title>无标题文档</title>\r\n"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">\r\n"
         "</head>\r\n"
         "\r\n"
         "<body bgcolor=\"#FFFFFF\">\r\n"
         "<table width=\"295\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n"
         "  <tr>\r\n"
         "    <td>&nbsp;</td>\r\n"
         "  </tr>\r\n"
         "  <tr>\r\n"
         "    <td>\r\n"
         "      <div align=\"center\"><font size=\"3\"><a href=\""_gbk +
         link + "\" target=\"_blank\">淘宝网，淘实惠！</a></font></div>\r\n"_gbk +
         "    </td>\r\n"
         "  </tr>\r\n"
         "  <tr>\r\n"
         "    <td>&nbsp;</td>\r\n"
         "  </tr>\r\n"
         "</table>\r\n"
         "</body>\r\n"
         "</html>\r\n";
}

}  // namespace

const Text& DefaultMiniWebPage() {
  // Built on the first call and kept for the rest of the run, because its content comes from a
  // run-time concatenation, not from a single literal.
  static const Text page = BuildDefaultMiniWebPage();
  return page;
}

const Text& MiniWebHeadLine() {
  return "<head><link rel=\"stylesheet\" type=\"text/css\" href=\"css.css\"/> </head>"_gbk;
}

}  // namespace quarvel
