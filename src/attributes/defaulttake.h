// Reaching an attribute's channel curves in the "Default" take of its node.
#pragma once

namespace zyn {

class NFCurve;
class NZynNodeAttribute;

// The curve of a channel (and of its component, when given) directly below the root of the "Default" take
// of the attribute's node; null when detached or missing.
NFCurve* DefaultTakeCurve(const NZynNodeAttribute* attribute, const char* channel,
                          const char* component = nullptr);

}  // namespace zyn
