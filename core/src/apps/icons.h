// Application icons as data URLs, from the "hicolor" theme and the pixmaps.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/app_item.h"

namespace ravu::core {

struct AppsCache;

// The process-wide table from lowercased exe_path to a desktop entry's
// "Icon" value; the installed scan writes it, the icon workers read it.
void remember_icon_name(std::string_view exe_path, std::string_view icon_name);
std::optional<std::string> icon_name_for(std::string_view exe_path);

// Base directories of the icon look-up, built once per process.
const std::vector<std::string>& icon_search_dirs();
std::vector<std::string> icon_search_dirs_from(const char* home,
                                               const std::vector<std::string>& data_dirs);

// One folder of the look-up: a size folder is tried with ".png" then
// ".svg", "scalable" with ".svg" only, the pixmaps folder with both.
struct IconDir {
  std::string path;
  bool png;
};
// The folders in the order they are tried: per base the sizes, then
// "scalable"; then `pixmaps_dir` itself.
std::vector<IconDir> icon_dirs_for(const std::vector<std::string>& bases, std::string_view pixmaps_dir);

// The file names of the folders of one run, each listed at most once, so
// that a candidate file that is not there costs no system call. Shared by
// the workers of the run; what changes on disk meanwhile is not seen.
class IconDirIndex {
 public:
  enum class Entry { Unknown, Absent, Regular, Other };
  explicit IconDirIndex(std::size_t dirs);
  ~IconDirIndex();
  // What the listing of folder `slot` (at `dir`) says of `name`; Unknown
  // when the folder could not be listed.
  Entry find(std::size_t slot, const std::string& dir, const std::string& name);

 private:
  struct Listing;
  std::vector<std::unique_ptr<Listing>> listings_;
};

// The data URL of an icon value (a name, or an absolute file path), looked
// up in `dirs`; empty when none. `index`, when given, has a slot per folder.
std::string resolve_icon_in(std::string_view icon, const std::vector<IconDir>& dirs, IconDirIndex* index);
// The same over the folders of `bases` and `pixmaps_dir`, with or without
// listing them first.
std::string resolve_icon(std::string_view icon, const std::vector<std::string>& bases,
                         std::string_view pixmaps_dir, bool listed = false);

// "data:<type>;base64,<bytes>" of a non-empty regular file of bounded size.
std::optional<std::string> icon_data_url(const std::string& path, bool listed_regular = false);

// Fills `icon` of every item: from the cache's stored URLs, else on up to
// eight threads; stores what it found (the empty text too).
std::vector<AppItem> attach_app_icons(AppsCache& cache, std::vector<AppItem> items);

}  // namespace ravu::core
