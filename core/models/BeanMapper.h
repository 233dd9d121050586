#pragma once
// The dictionary-to-object mapper: fills a bean from a JSON object by key name,
// through the bean's field table (`static const BeanFields<Bean>& fields()`).
//
// Rules, the same for every bean:
// - A key without a field is ignored; a field without a key keeps its value (absent,
//   or the bean's own default).
// - Text fields take text as it is, numbers as decimal text ("1", "3.5") and
//   booleans as "1"/"0"; null clears the field.
// - Number fields take numbers, booleans (0/1) and numeric text (integers truncate
//   a fraction, out-of-range values saturate); null clears an optional number.
// - Dictionary fields take JSON objects; null clears them.
// - Any other value leaves the field unchanged. Nothing throws.
// - Lists map element by element and skip elements that are not objects.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// A reference to one field of one bean.
using BeanFieldSlot = std::variant<std::optional<std::string>*, std::optional<int64_t>*, int32_t*, int64_t*,
                                   float*, std::shared_ptr<const nlohmann::json>*>;

template <class Bean>
struct BeanField {
    using Member = std::variant<std::optional<std::string> Bean::*, std::optional<int64_t> Bean::*, int32_t Bean::*,
                                int64_t Bean::*, float Bean::*, std::shared_ptr<const nlohmann::json> Bean::*>;
    std::string_view key;
    Member member;
};

template <class Bean>
using BeanFields = std::vector<BeanField<Bean>>;

// The table entry of a field whose name is its key.
#define BEAN_FIELD(Bean, name) BeanField<Bean> { #name, &Bean::name }

class BeanMapper {
public:
    using Slots = std::vector<std::pair<std::string_view, BeanFieldSlot>>;

    // The single operation: a new bean from a JSON object; null when `object` is not
    // an object.
    template <class Bean>
    static std::shared_ptr<Bean> object(const nlohmann::json& object) {
        if (!isObject(object)) return nullptr;
        auto bean = std::make_shared<Bean>();
        fill(*bean, object);
        return bean;
    }

    // The list operation: one bean per element that is an object; empty when `list`
    // is not a list.
    template <class Bean>
    static std::vector<std::shared_ptr<Bean>> list(const nlohmann::json& list) {
        std::vector<std::shared_ptr<Bean>> beans;
        forEachObject(list, [&](const nlohmann::json& element) {
            auto bean = std::make_shared<Bean>();
            fill(*bean, element);
            beans.push_back(std::move(bean));
        });
        return beans;
    }

    // Fills an existing bean from the keys present in `object`.
    template <class Bean>
    static void fill(Bean& bean, const nlohmann::json& object) {
        fillSlots(slots(bean), object);
    }

    // Sets one field by its key name; false when the bean has no such field.
    template <class Bean>
    static bool setValue(Bean& bean, std::string_view key, const nlohmann::json& value) {
        return setSlot(slots(bean), key, value);
    }

    // The bean as a JSON object: every present field under its key.
    template <class Bean>
    static void keyValues(const Bean& bean, nlohmann::json& out) {
        slotsToJson(slots(const_cast<Bean&>(bean)), out);
    }

    // The keys of the bean's table in declared order.
    template <class Bean>
    static std::vector<std::string_view> keys() {
        std::vector<std::string_view> names;
        for (const auto& field : Bean::fields()) names.push_back(field.key);
        return names;
    }

    template <class Bean>
    static Slots slots(Bean& bean) {
        Slots result;
        for (const auto& field : Bean::fields()) {
            result.emplace_back(field.key,
                                std::visit([&](auto member) { return BeanFieldSlot(&(bean.*member)); }, field.member));
        }
        return result;
    }

    // One value into one field by the rules above.
    static void assign(const BeanFieldSlot& slot, const nlohmann::json& value);

private:
    static bool isObject(const nlohmann::json& value);
    static void forEachObject(const nlohmann::json& list, const std::function<void(const nlohmann::json&)>& each);
    static void fillSlots(const Slots& slots, const nlohmann::json& object);
    static bool setSlot(const Slots& slots, std::string_view key, const nlohmann::json& value);
    static void slotsToJson(const Slots& slots, nlohmann::json& out);
};
