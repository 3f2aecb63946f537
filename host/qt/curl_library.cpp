/*
 * Loads libcurl at run time with dlopen and fills one static table of its function pointers, which
 * callers reach through Curl(). Curl() runs the load once and keeps its answer, so a missing
 * library or symbol, or a failed global initialisation, gives nullptr for the rest of the run.
 */
#include "host/qt/curl_library.h"

#include <dlfcn.h>

namespace quarvel {
namespace {

template <typename F>
bool Resolve(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

const CurlLibrary* Load() {
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  static CurlLibrary curl;
  // The && chain stops at the first name that cannot be found, and the table is then never
  // returned.
  const bool complete = Resolve(library, "curl_global_init", curl.global_init) &&
                        Resolve(library, "curl_easy_init", curl.easy_init) &&
                        Resolve(library, "curl_easy_setopt", curl.easy_setopt) &&
                        Resolve(library, "curl_easy_perform", curl.easy_perform) &&
                        Resolve(library, "curl_easy_cleanup", curl.easy_cleanup) &&
                        Resolve(library, "curl_easy_strerror", curl.easy_strerror) &&
                        Resolve(library, "curl_slist_append", curl.slist_append) &&
                        Resolve(library, "curl_slist_free_all", curl.slist_free_all);
  if (!complete || curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
  return &curl;
}

}  // namespace

const CurlLibrary* Curl() {
  static const CurlLibrary* const curl = Load();  // initialised once, whichever thread comes first
  return curl;
}

}  // namespace quarvel
