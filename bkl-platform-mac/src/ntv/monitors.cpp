/*
 * Keeps the two asset hooks in once-cells; each getter returns an empty function until a hook is
 * set.
 */
#include "bkl_platform_mac/ntv/monitors.hpp"

#include "bkl_platform_mac/ntv/once_cell.hpp"

namespace bkl_platform_mac::ntv::monitors {

namespace {
OnceCell<AssetWriter> WRITER;
OnceCell<AssetCopier> COPIER;
}  // namespace

void set_asset_writer(AssetWriter hook) {
  // An empty hook is ignored, so it cannot take the cell.
  if (hook) WRITER.set(std::move(hook));
}

void set_asset_copy(AssetCopier hook) {
  if (hook) COPIER.set(std::move(hook));
}

AssetWriter asset_writer() { return WRITER.get().value_or(nullptr); }
AssetCopier asset_copier() { return COPIER.get().value_or(nullptr); }

}  // namespace bkl_platform_mac::ntv::monitors
