/*
 * Converts between JSON values and bean fields through slots, which hide the bean's type, so the
 * header's templates need only the forward declaration of the JSON type. Reading runs from
 * fillSlots or setSlot to assign, where the Assign visitor picks the conversion by the field's
 * type and integerOf and numberOf supply the numbers. Writing runs through slotsToJson and the
 * Store visitor. A number conversion without a usable value returns nullopt, and the field then
 * stays as it was.
 */
#include "core/models/BeanMapper.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/foundation/Json.h"

namespace {

// A decimal number written as text ("12", "-3.5", " 7 ", "1e3"); nullopt otherwise.
std::optional<double> numericText(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    // std::from_chars does not accept a leading plus sign, so "+5" has to lose it first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // Only digits, one sign, a point and an exponent: no "inf", "nan" or hex.
    for (char c : text) {
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
            return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "1-2" passes the character check, but parsing stops after
    // the 1, so it is no number. "1e999" is out of range and is refused too.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The value as a number, when it is one, a boolean or numeric text.
std::optional<double> numberOf(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::number_integer: return static_cast<double>(value.get<int64_t>());
        case nlohmann::json::value_t::number_unsigned: return static_cast<double>(value.get<uint64_t>());
        case nlohmann::json::value_t::number_float: {
            double d = value.get<double>();
            // NaN and infinity count as no number, because the clamping and casts that follow need
            // a finite value.
            return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
        }
        case nlohmann::json::value_t::boolean: return value.get<bool>() ? 1.0 : 0.0;
        case nlohmann::json::value_t::string: return numericText(value.get_ref<const std::string&>());
        default: return std::nullopt;
    }
}

template <class Int>
std::optional<Int> integerOf(const nlohmann::json& value) {
    using Limits = std::numeric_limits<Int>;
    // Exact for integers that fit, so that large ids do not pass through a double.
    if (value.is_number_integer()) {
        int64_t v = value.get<int64_t>();
        // The comparison is made in 64 bits before narrowing: 3000000000 for an int32_t field
        // gives 2147483647 instead of a wrapped value.
        if (v > static_cast<int64_t>(Limits::max())) return Limits::max();
        if (v < static_cast<int64_t>(Limits::min())) return Limits::min();
        return static_cast<Int>(v);
    }
    if (value.is_number_unsigned()) {
        uint64_t v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(Limits::max())) return Limits::max();
        return static_cast<Int>(v);
    }
    auto number = numberOf(value);
    if (!number) return std::nullopt;
    // Cuts towards zero: 3.9 gives 3 and -3.9 gives -3.
    double d = std::trunc(*number);
    // The largest int64_t becomes 2^63 as a double, one above the real limit. Hence >= and not >:
    // casting 2^63 itself to int64_t would be undefined.
    if (d >= static_cast<double>(Limits::max())) return Limits::max();
    if (d <= static_cast<double>(Limits::min())) return Limits::min();
    return static_cast<Int>(d);
}

// Visitor with one overload per alternative of BeanFieldSlot. A new field type needs an overload
// here and in Store, otherwise std::visit does not compile. It only refers to the value, so it
// must not outlive the call.
struct Assign {
    const nlohmann::json& value;

    void operator()(std::optional<std::string>* field) const {
        if (value.is_null()) {
            field->reset();
        } else if (value.is_string() || value.is_number() || value.is_boolean()) {
            *field = kit::textValue(value);
        }
    }
    void operator()(std::optional<int64_t>* field) const {
        if (value.is_null()) {
            field->reset();
        } else if (auto v = integerOf<int64_t>(value)) {
            *field = *v;
        }
    }
    // A plain integer has no absent state: null yields no number here, so the field keeps its
    // earlier value or default.
    void operator()(int32_t* field) const {
        if (auto v = integerOf<int32_t>(value)) *field = *v;
    }
    void operator()(int64_t* field) const {
        if (auto v = integerOf<int64_t>(value)) *field = *v;
    }
    void operator()(float* field) const {
        auto v = numberOf(value);
        if (!v) return;
        // Casting a double beyond the float range is undefined, so 1e300 is first limited to the
        // largest float.
        double limit = std::numeric_limits<float>::max();
        *field = static_cast<float>(std::clamp(*v, -limit, limit));
    }
    // The object is copied, so the bean does not depend on the lifetime of the reply it was filled
    // from.
    void operator()(std::shared_ptr<const nlohmann::json>* field) const {
        if (value.is_null()) {
            field->reset();
        } else if (value.is_object()) {
            *field = std::make_shared<const nlohmann::json>(value);
        }
    }
};

// The counterpart of Assign. Absent optionals and null dictionaries write no key, so filling
// another bean from the result leaves those fields alone instead of clearing them. Plain numbers
// are written even when 0.
struct Store {
    nlohmann::json& out;
    std::string key;

    void operator()(std::optional<std::string>* field) const {
        if (*field) out[key] = **field;
    }
    void operator()(std::optional<int64_t>* field) const {
        if (*field) out[key] = **field;
    }
    void operator()(int32_t* field) const { out[key] = *field; }
    void operator()(int64_t* field) const { out[key] = *field; }
    // Widening keeps the float's exact value, so 0.1f is written as about 0.10000000149.
    void operator()(float* field) const { out[key] = static_cast<double>(*field); }
    void operator()(std::shared_ptr<const nlohmann::json>* field) const {
        if (*field) out[key] = **field;
    }
};

}  // namespace

// The slot is a raw pointer into a bean, which must still be alive here.
void BeanMapper::assign(const BeanFieldSlot& slot, const nlohmann::json& value) { std::visit(Assign{value}, slot); }

bool BeanMapper::isObject(const nlohmann::json& value) { return value.is_object(); }

void BeanMapper::forEachObject(const nlohmann::json& list, const std::function<void(const nlohmann::json&)>& each) {
    if (!list.is_array()) return;
    for (const auto& element : list) {
        // Positions can shift: a list of an object, a 5 and an object gives two calls.
        if (element.is_object()) each(element);
    }
}

// Walks the table, not the object. A key that is present with null still reaches assign, which is
// how null can clear a field while a missing key cannot.
void BeanMapper::fillSlots(const Slots& slots, const nlohmann::json& object) {
    if (!object.is_object()) return;
    for (const auto& [key, slot] : slots) {
        auto it = object.find(key);
        if (it != object.end()) assign(slot, *it);
    }
}

// True means that the key exists, not that the field changed: an unsuitable value is ignored by
// assign and still gives true.
bool BeanMapper::setSlot(const Slots& slots, std::string_view key, const nlohmann::json& value) {
    for (const auto& [name, slot] : slots) {
        if (name == key) {
            assign(slot, value);
            return true;
        }
    }
    return false;
}

void BeanMapper::slotsToJson(const Slots& slots, nlohmann::json& out) {
    // Drops whatever `out` held, and makes a bean without any present field come out as an empty
    // object rather than null.
    out = nlohmann::json::object();
    for (const auto& [key, slot] : slots) std::visit(Store{out, std::string(key)}, slot);
}
