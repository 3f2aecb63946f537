# The outside addresses and the mail account the program uses, in one place. Each is a CMake
# cache variable, so a build can point it elsewhere (the tests point them at loopback servers):
#   cmake -DQUARVEL_NOTICE_URL=http://127.0.0.1:8080/notice.html ...
# No mail account is committed. Give one to a build with -D options, or write them into
# resources/account.cmake (git ignores it) as set(QUARVEL_SMTP_... "..." CACHE STRING "").
# A program built with an account carries its login: use an account that serves this alone.

include(${CMAKE_CURRENT_LIST_DIR}/account.cmake OPTIONAL)

set(QUARVEL_SHOP_SCRIPT_URL "https://a.alimama.cn/inf.js" CACHE STRING
    "The affiliate network's loader script, loaded by the shop box's page")
set(QUARVEL_SHOP_CHANNEL_URL
    "http://www.taobao.com/go/chn/tbk_channel/channelcode.php?pid=mm_40718263_0_0&eventid=101329"
    CACHE STRING "The shop channel that every \"淘宝淘实惠\" item opens")
set(QUARVEL_NOTICE_URL "http://blog.quarvel.example/notice.html" CACHE STRING
    "The blog page that carries the online notice")
set(QUARVEL_MINIWEB_URL "http://blog.quarvel.example/miniweb.html" CACHE STRING
    "The blog page that carries the mini web pop-up's style sheet and content")
set(QUARVEL_BLOG_URL "http://blog.quarvel.example/" CACHE STRING "The maker's blog home page, ending in /")
set(QUARVEL_DOWNLOAD_URL "http://files.quarvel.example/" CACHE STRING "The Kestrune download page")
set(QUARVEL_CONTACT_ADDRESS "author@quarvel.example" CACHE STRING "The maker's contact e-mail address")

set(QUARVEL_SMTP_SERVER "" CACHE STRING "SMTP server of the feedback sender account (empty: no account)")
set(QUARVEL_SMTP_PORT "25" CACHE STRING "Port of that SMTP server")
set(QUARVEL_SMTP_LOGIN "" CACHE STRING "Login name of the feedback sender account")
set(QUARVEL_SMTP_PASSWORD "" CACHE STRING "Password of the feedback sender account")
set(QUARVEL_SMTP_SENDER "" CACHE STRING "E-mail address of the feedback sender account")
set(QUARVEL_FEEDBACK_RECIPIENT "feedback@quarvel.example" CACHE STRING "The maker's feedback mailbox")

# resources/addresses.h in the build tree: the values as C++ constants for the core.
set(quarvel_addresses
    SHOP_SCRIPT_URL=ShopScriptUrl SHOP_CHANNEL_URL=ShopChannelUrl NOTICE_URL=NoticeUrl
    MINIWEB_URL=MiniWebUrl BLOG_URL=BlogUrl DOWNLOAD_URL=DownloadUrl CONTACT_ADDRESS=ContactAddress
    SMTP_SERVER=SmtpServer SMTP_LOGIN=SmtpLogin SMTP_PASSWORD=SmtpPassword SMTP_SENDER=SmtpSender
    FEEDBACK_RECIPIENT=FeedbackRecipient)
set(text "#pragma once\n// Made by resources/addresses.cmake from the build's settings.\nnamespace quarvel::address {\n")
foreach(pair ${quarvel_addresses})
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 var)
  list(GET pair 1 constant)
  if(QUARVEL_${var} MATCHES "\\)quarvel\"")
    message(FATAL_ERROR "QUARVEL_${var} cannot hold the text )quarvel\"")
  endif()
  string(APPEND text "inline constexpr const char k${constant}[] = R\"quarvel(${QUARVEL_${var}})quarvel\";\n")
endforeach()
if(NOT QUARVEL_SMTP_PORT MATCHES "^[0-9]+$")
  message(FATAL_ERROR "QUARVEL_SMTP_PORT must be a number, not '${QUARVEL_SMTP_PORT}'")
endif()
string(APPEND text "inline constexpr int kSmtpPort = ${QUARVEL_SMTP_PORT};\n}  // namespace quarvel::address\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/resources/addresses.h CONTENT "${text}")
set(QUARVEL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
