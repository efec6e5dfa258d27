/* The generated driver header is plain C: call one bridge function from C. */
#include <string.h>

#include "kiv_driver_macos/kiv_driver_macos.h"

/* 0 when the response is the complete Unavailable answer, else the failed check. */
int kiv_driver_approval_from_c(void) {
  kiv_driver_macos_NativeHumanApprovalResponse response =
      kiv_driver_macos_request_human_approval(kiv_bridge_string_new("ok?", 3), 10);
  int failed = 0;
  if (response.status != KIV_DRIVER_MACOS_NATIVE_HUMAN_APPROVAL_STATUS_UNAVAILABLE) failed = 1;
  else if (!response.error_message.present || response.error_message.value.len == 0) failed = 2;
  else if (!response.recovery_hint.present) failed = 3;
  else if (response.mechanism.len != strlen("local_auth_device_owner_authentication")) failed = 4;
  kiv_driver_macos_NativeHumanApprovalResponse_free(&response);
  return failed;
}
