#pragma once

// Records of the input side of the State: the profile-file reference, the camera, white balance,
// chromatic-aberration reduction, developer and the input record that holds them.

#include <cstdint>
#include <string>

#include "korvesta/base/shared/StreamSpace.h"
#include "korvesta/framework/state/Options.h"

namespace korvesta::platform {
struct ProfileInfo;
}  // namespace korvesta::platform

namespace korvesta::states {

// Reference to a profile LUT file in the user storage; the profile binding fills it.
struct CLutFile {
  // Hash of no profile.
  static constexpr std::uint64_t no_id_hash = ~std::uint64_t{0};

  std::string id;
  bool is_exist = false;
  bool normalize = true;
  std::uint64_t id_hash = no_id_hash;
  std::string local_path;
  std::string cache_dir_path;
  std::string storage_dir_path;

  CLutFile() = default;
  // Copy construction keeps every member, the stored id_hash included.
  CLutFile(const CLutFile&) = default;
  // Assignment copies the id and the paths and recomputes id_hash from the new id, so an assigned
  // reference never carries a hash of another id.
  CLutFile& operator=(const CLutFile& other);

  // storage_dir_path + local_path.
  std::string get_path() const { return storage_dir_path + local_path; }
  std::string get_cache_dir() const { return cache_dir_path; }
  std::string get_id() const { return id; }
  void set_cache_dir(const std::string& path) { cache_dir_path = path; }
  void set_storage_dir(const std::string& path) { storage_dir_path = path; }
  // id and id_hash from the description's id, local_path from its local path. Defined with the
  // profile storages.
  void set_profile(const platform::ProfileInfo& profile);
  // id (with its hash) and local path.
  void set(const std::string& new_id, const std::string& new_local_path);
  // id with its hash; nothing else changes.
  void set_id(const std::string& new_id);
};

struct Camera {
  // Exposure compensation of a camera input; `compensation` is the parameter value / `delim`.
  struct Exposure {
    bool enabled = true;
    float compensation = 0.0f;
    float min = -3.0f;
    float max = 3.0f;
    float delim = 4.0f;
  };

  bool include = true;
  bool enabled = true;
  CLutFile profile;
  Exposure exposure;
};

// No flags of its own.
struct WhiteBalance {
  MappedOption temperature{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
  MappedOption tint{0.0f, -100.0f, 100.0f, -0.8f, 0.8f};
};

struct CAReduction {
  bool include = true;
  bool enabled = false;
  float basic_size = 720.0f;
  MappedOption amount{50.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  MappedOption details{50.0f, 0.0f, 100.0f, 0.0f, 6.0f};
};

struct Developer {
  bool include = true;
  bool enabled = false;
  MappedOption contrast{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};
  MappedOption midtone_point{0.0f, -50.0f, 50.0f, -0.5f, 0.5f};
  MappedOption color_contrast{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
  MappedOption color_boost{0.0f, -100.0f, 100.0f, -1.0f, 1.0f};
};

struct Input {
  bool include = true;
  // Switch of the input kernels; set from the build's tool mask, never by a parameter.
  bool enabled = false;
  // Half precision ("Normal - fast") rather than full precision ("High - slow").
  bool precision_half = true;
  // The input colour conversion runs only while set.
  bool space_active = true;
  KRVS_StreamSpace space = default_stream_space();
  // Default space of the selected source; kept beside `space`, never written out.
  KRVS_StreamSpace default_space = default_stream_space();
  Camera camera;
  WhiteBalance wb;
  CAReduction ca_reduction;
  Developer developer;
};

// Document encoders. The profile reference is written without a class version; the three path
// hashes it carries are computed while writing. The input writes its stream space's type, id, name,
// expandable and identity flags flattened into its own object ("space.type", ...), the flags as
// booleans of "not 0".
void save(JsonArchive& archive, const CLutFile& file);
void save(JsonArchive& archive, const Camera::Exposure& exposure, std::uint32_t version);
void save(JsonArchive& archive, const Camera& camera, std::uint32_t version);
void save(JsonArchive& archive, const WhiteBalance& balance, std::uint32_t version);
void save(JsonArchive& archive, const CAReduction& reduction, std::uint32_t version);
void save(JsonArchive& archive, const Developer& developer, std::uint32_t version);
void save(JsonArchive& archive, const Input& input, std::uint32_t version);

}  // namespace korvesta::states
