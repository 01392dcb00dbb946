// Stands in for the table generated from the page build until that step exists.
#include "config/assets.hpp"

namespace velto::config {

EmbeddedAssets embedded_assets() { return EmbeddedAssets(nullptr, 0, ""); }

}  // namespace velto::config
