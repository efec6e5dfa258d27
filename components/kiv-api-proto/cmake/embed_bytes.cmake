# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -P embed_bytes.cmake
# Writes the bytes of INPUT as the constant kiv::api_proto::detail::stored_descriptor_set.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from the stored descriptor set; do not edit.
#include <cstddef>
namespace kiv::api_proto::detail {
extern const unsigned char stored_descriptor_set_bytes[];
extern const std::size_t stored_descriptor_set_size;
const unsigned char stored_descriptor_set_bytes[] = {
${bytes}
};
const std::size_t stored_descriptor_set_size = ${byte_count};
}  // namespace kiv::api_proto::detail
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
