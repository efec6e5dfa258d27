#include "h2_open.hpp"

#include <iterator>
#include <memory>

namespace kiv::http::detail {

namespace {

struct CallbacksDelete {
  void operator()(nghttp2_session_callbacks* callbacks) const { nghttp2_session_callbacks_del(callbacks); }
};
struct OptionDelete {
  void operator()(nghttp2_option* options) const { nghttp2_option_del(options); }
};

}  // namespace

int open_h2_session(nghttp2_session** session, H2End end, void* user, nghttp2_mem* mem,
                    void (*set_callbacks)(nghttp2_session_callbacks*), void (*set_options)(nghttp2_option*)) {
  *session = nullptr;
  nghttp2_session_callbacks* raw_callbacks = nullptr;
  if (int rv = nghttp2_session_callbacks_new(&raw_callbacks); rv != 0) return rv;
  std::unique_ptr<nghttp2_session_callbacks, CallbacksDelete> callbacks(raw_callbacks);
  set_callbacks(callbacks.get());
  nghttp2_option* raw_options = nullptr;
  if (int rv = nghttp2_option_new(&raw_options); rv != 0) return rv;
  std::unique_ptr<nghttp2_option, OptionDelete> options(raw_options);
  // Data leaves the window only as the reader takes it.
  nghttp2_option_set_no_auto_window_update(options.get(), 1);
  nghttp2_option_set_max_deflate_dynamic_table_size(options.get(), 4096);
  if (set_options) set_options(options.get());
  int rv = end == H2End::client ? nghttp2_session_client_new3(session, callbacks.get(), user, options.get(), mem)
                                : nghttp2_session_server_new3(session, callbacks.get(), user, options.get(), mem);
  if (rv != 0) *session = nullptr;
  return rv;
}

void submit_h2_settings(nghttp2_session* session, nghttp2_settings_entry own, std::int32_t stream_window,
                        std::size_t max_header_list, std::int32_t connection_window) {
  nghttp2_settings_entry entries[] = {
      own,
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<std::uint32_t>(stream_window)},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(max_header_list)},
  };
  nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, entries, std::size(entries));
  nghttp2_session_set_local_window_size(session, NGHTTP2_FLAG_NONE, 0, connection_window);
}

}  // namespace kiv::http::detail
