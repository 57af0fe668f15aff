// The view's own files (its page, style sheet, script and font), embedded at build time.
#pragma once

#include <span>
#include <string_view>

namespace lumenpanel {

/// One embedded file: the path it is served at, its media type and its bytes.
struct WebAsset {
  std::string_view path;
  std::string_view content_type;
  std::string_view body;
};

/// Every embedded file; generated from the repository's files when the simulator is built.
std::span<const WebAsset> web_assets();

}  // namespace lumenpanel
