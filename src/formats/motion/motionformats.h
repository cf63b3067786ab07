// The text motion-capture writers and readers in the front ends' format tables.
#pragma once

namespace zyn {

// Fills the BVH and HTR rows of the writer and reader tables.
void RegisterMotionFormats();

} // namespace zyn
