#pragma once
// Reference-counted objects: every object a variant can hold derives from
// Object and is owned through ObjectRef, released when its last owner drops it.
#include <memory>

namespace velloq {

class Object {
public:
    virtual ~Object() = default;
};

using ObjectRef = std::shared_ptr<Object>;

} // namespace velloq
