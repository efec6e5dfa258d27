/* Calls the echo bridge from C, as a native caller in another language would. */
#include <string.h>

#include "kiv_bridge_echo/kiv_bridge_echo.h"

/* 0 when the echoed record matches what was sent, else the number of the failed check. */
int kiv_echo_from_c(void) {
  static const char text[] = "a\0b";
  static const int64_t numbers[] = {-1, 0, 9223372036854775807LL};
  kiv_bridge_echo_EchoRecord request;
  memset(&request, 0, sizeof request);
  request.count = 42;
  request.colour = KIV_BRIDGE_ECHO_COLOUR_BLUE;
  request.text = kiv_bridge_string_new(text, 3);
  request.note = kiv_bridge_optional_string_some("n", 1);
  request.numbers = kiv_bridge_vec_i64_from(numbers, 3);
  request.flags = kiv_bridge_vec_bool_new();
  kiv_bridge_vec_bool_push(&request.flags, true);
  request.words = kiv_bridge_vec_string_new();
  kiv_bridge_vec_string_push(&request.words, kiv_bridge_string_new("w", 1));
  request.error_message = kiv_bridge_optional_string_none();

  /* The request now belongs to the native side. */
  kiv_bridge_echo_EchoRecord response = kiv_bridge_echo_echo_record(request);
  int failed = 0;
  if (response.count != 42) failed = 1;
  else if (response.colour != KIV_BRIDGE_ECHO_COLOUR_BLUE) failed = 2;
  else if (response.text.len != 3 || memcmp(response.text.ptr, text, 3) != 0) failed = 3;
  else if (!response.note.present || response.note.value.len != 1) failed = 4;
  else if (response.numbers.len != 3 || response.numbers.ptr[2] != numbers[2]) failed = 5;
  else if (response.flags.len != 1 || !response.flags.ptr[0]) failed = 6;
  else if (response.words.len != 1 || response.words.ptr[0].len != 1 || response.words.ptr[0].ptr[0] != 'w') failed = 7;
  else if (response.error_message.present) failed = 8;
  else if (response.data.len != 0 || response.data.ptr != NULL) failed = 9;
  kiv_bridge_echo_EchoRecord_free(&response);
  if (!failed && (response.text.ptr != NULL || response.words.len != 0)) failed = 10;
  return failed;
}
