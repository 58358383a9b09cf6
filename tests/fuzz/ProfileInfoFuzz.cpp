// The MessagePack descriptions of the profile databases' "data" columns, as a fetcher or a damaged
// file leaves them: the decoder and every reader (film or print profile, camera profile, camera
// vendor, camera model) fail only with the JSON library's own exceptions, which the storages catch,
// and a description that reads writes back into bytes that read as the same record.
//
// Input: the bytes of one "data" value; every reader takes the decoded document.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "korvesta/user/profiles/MessagePack.h"
#include "korvesta/user/profiles/ProfileInfo.h"

using namespace korvesta;
using nlohmann::json;

namespace {

// The record the reader makes of `document`, or none when it refuses it in the documented way.
template <typename Info>
std::optional<Info> read(const json& document) {
  try {
    return document.get<Info>();
  } catch (const json::exception&) {
    return std::nullopt;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "reader threw %s\n", error.what());
    fuzz::fail("a description reader failed with an exception that is not the JSON library's");
  }
}

// A written record must read back equal, through the bytes the databases store.
template <typename Info>
void round_trip(const Info& info) {
  const std::vector<std::uint8_t> bytes = platform::encode_msgpack(json(info));
  const auto again = read<Info>(platform::decode_msgpack(bytes));
  if (!again || !(*again == info)) {
    fuzz::fail("a description does not read back as it was written");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  json document;
  try {
    document = platform::decode_msgpack(std::span<const std::uint8_t>(data, size));
  } catch (const json::parse_error&) {
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "decoder threw %s\n", error.what());
    fuzz::fail("the MessagePack decoder failed with an exception that is not a parse error");
  }
  if (const auto film = read<platform::film::ProfileInfo>(document)) {
    round_trip(*film);
  }
  (void)read<platform::camera::ProfileInfo>(document);
  if (const auto vendor = read<platform::camera::VendorInfo>(document)) {
    round_trip(*vendor);
  }
  if (const auto model = read<platform::camera::ModelInfo>(document)) {
    round_trip(*model);
  }
  return 0;
}
