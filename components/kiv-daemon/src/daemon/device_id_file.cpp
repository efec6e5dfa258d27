#include "daemon/device_id_file.hpp"

#include <cerrno>

#include "kiv/base/atomic_file.hpp"
#include "kiv/base/uuid.hpp"

namespace kiv::daemon {

kiv::base::Status<DeviceIdFileError> create_device_id_file(int folder, const std::filesystem::path& path,
                                                           std::string_view contents) {
  kiv::base::AtomicWriteOptions options;
  options.temporary = path.filename().string() + ".tmp-" + kiv::base::Uuid::new_v7().to_string();
  options.link = true;
  auto written =
      kiv::base::replace_file_atomically_at(folder, path.parent_path(), path.filename().string(), contents, options);
  if (written) return kiv::base::Ok{};
  const auto& failure = written.error();
  auto fail = [&](DeviceIdFileStep step) { return kiv::base::err(DeviceIdFileError{step, failure.os_error}); };
  using Step = kiv::base::AtomicWriteStep;
  switch (failure.step) {
    case Step::Create: return fail(DeviceIdFileStep::Create);
    case Step::Protect: return fail(DeviceIdFileStep::Protect);
    case Step::Write: return fail(DeviceIdFileStep::Write);
    case Step::Flush:
    case Step::FolderFlush: return fail(DeviceIdFileStep::Flush);
    case Step::Publish: return fail(failure.os_error == EEXIST ? DeviceIdFileStep::Exists : DeviceIdFileStep::Create);
  }
  return fail(DeviceIdFileStep::Create);
}

}  // namespace kiv::daemon
