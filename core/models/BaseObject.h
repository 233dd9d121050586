#pragma once
// BaseObject: the empty common base of the data beans and the stored records. Beans
// are plain records whose fields carry the server's key names; they are filled by
// BeanMapper through a field table per bean.

class BaseObject {
public:
    BaseObject() = default;
    BaseObject(const BaseObject&) = default;
    BaseObject& operator=(const BaseObject&) = default;
    virtual ~BaseObject() = default;
};
