#pragma once
// The six service categories in the order of the detail sheet (the order of
// CategoryCounters): the object-name keys of their controls.

namespace ombrix::live {

inline constexpr const char* kCategoryKeys[] = {"web", "mail", "news", "fileshare", "udp", "other"};

}  // namespace ombrix::live
