// Inside the page: what its files share.
#pragma once

#include <string_view>

namespace tvx::page {

// The style sheet that every page holds whole, page.css as it is; made
// into a source at build time.
std::string_view Style();

}  // namespace tvx::page
