// NNameUniquifier: the interface of the name-clash policies that the object manager and the scene readers
// pass new names through. The policies themselves live beside the geometry converter.
#pragma once

namespace zyn {

class NZynObjectName;

class NNameUniquifier {
public:
    NNameUniquifier() = default;
    NNameUniquifier(const NNameUniquifier&) = delete;
    NNameUniquifier& operator=(const NNameUniquifier&) = delete;
    virtual ~NNameUniquifier() = default;

    // Forgets every name seen.
    virtual void Clear() = 0;
    // Rewrites the current name of the pair when the policy wants it changed; true when it was rewritten.
    virtual bool MakeUnique(NZynObjectName& name) = 0;
    // A new, empty policy of the same kind; null when the policy makes no copies.
    virtual NNameUniquifier* Clone() const = 0;
};

}  // namespace zyn
