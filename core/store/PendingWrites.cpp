/*
 * Turns queued writes into one JSON text and back. journalText() flattens nested journals,
 * describes each table once and lists the writes in order; parseJournal() rebuilds tables and
 * writes from such a text and refuses the whole of it at the first thing out of place.
 * journalable() puts a write in memory through the same name and template checks, which
 * journalText() does not make itself, so it has to be asked beforehand. The order of the writes
 * carries meaning, because a row key is resolved against the inserts read so far. The state shared
 * across calls is the table registry, under one mutex, and the counter of provisional row ids.
 */
#include "core/store/PendingWrites.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/foundation/Json.h"

namespace store {

namespace {

using nlohmann::json;

// A function-local static is built on first use, so a table registered while another file's
// statics are still being initialised finds the mutex ready.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

// Holds weak pointers: being registered does not keep a table alive, and an entry outlives its
// table as an expired pointer. Whoever touches the map holds registryMutex().
std::map<std::string, std::weak_ptr<const DBTableInfo>>& registry() {
    static std::map<std::string, std::weak_ptr<const DBTableInfo>> tables;
    return tables;
}

// The four names of single writes must stay in step with opNamed(), or a text written here could
// not be read back. "journal" has no counterpart there; flatten() has replaced such writes by
// their contents before journalText() asks for a name.
const char* opName(PendingWrite::Op op) {
    switch (op) {
        case PendingWrite::Op::Insert:
            return "insert";
        case PendingWrite::Op::Update:
            return "update";
        case PendingWrite::Op::Remove:
            return "delete";
        case PendingWrite::Op::Upsert:
            return "upsert";
        case PendingWrite::Op::Journal:
            break;
    }
    return "journal";
}

// Matches exact lower-case names. Anything else, "journal" included, gives nullopt, so
// parseJournal() refuses a journal nested in a journal.
std::optional<PendingWrite::Op> opNamed(const std::string& name) {
    if (name == "insert") return PendingWrite::Op::Insert;
    if (name == "update") return PendingWrite::Op::Update;
    if (name == "delete") return PendingWrite::Op::Remove;
    if (name == "upsert") return PendingWrite::Op::Upsert;
    return std::nullopt;
}

// Pairs with typeNamed(). TEXT stands after the switch, so it is also the answer for a value
// outside the enum.
const char* typeText(DBColumnType t) {
    switch (t) {
        case DBColumnType::Integer:
            return "INTEGER";
        case DBColumnType::Real:
            return "REAL";
        case DBColumnType::Text:
            break;
    }
    return "TEXT";
}

std::optional<DBColumnType> typeNamed(const std::string& name) {
    if (name == "TEXT") return DBColumnType::Text;
    if (name == "INTEGER") return DBColumnType::Integer;
    if (name == "REAL") return DBColumnType::Real;
    return std::nullopt;
}

// Accepts 1 to 64 letters, digits and underscores, not starting with a digit. The casts to
// unsigned char matter: the <cctype> functions are undefined for negative values, which bytes
// above 0x7F can be as plain char.
bool plainName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    // SQLite's own tables and the mapper's bookkeeping are no table of a store.
    std::string lower;
    // SQLite compares table names without regard to case, so the reserved names are compared in
    // lower case: "TableVersion" and "SQLITE_x" are refused too.
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return !lower.starts_with("sqlite_") && lower != "tableversion" && lower != "appliedjournal";
}

// Whether `text` is UTF-8 that JSON can carry as it is.
bool validUtf8(const std::string& text) {
    // The JSON library throws when it dumps a string that is not UTF-8, so valueJson() asks here
    // first. Each round takes one code point: the lead byte tells how many bytes follow and gives
    // the top bits.
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t more = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // `i + more` is the index of the sequence's last byte. A lone C3 at the end of the text (i
        // = 0, more = 1, n = 1) is refused here instead of being read past the end.
        if (i + more >= n) return false;
        for (size_t k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Refuses overlong forms, code points past 10FFFF and surrogates. C0 80 decodes to 0,
        // below 0x80 for two bytes; ED A0 80 decodes to D800, a surrogate.
        if ((more == 1 && cp < 0x80) || (more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

const char kHex[] = "0123456789abcdef";

// The JSON form keeps the kind of a value: null, integers and UTF-8 text stand as they are, while
// reals and other bytes are wrapped in an object of one member. Without the wrapping a real could
// not be told from an integer, nor hexadecimal digits from text. valueFrom() is the inverse and
// must change with it.
json valueJson(const DBValue& v) {
    if (v.isNull()) return nullptr;
    if (v.isInteger()) return v.integer();
    if (v.isReal()) {
        // JSON has no infinity or NaN. The library would write null inside {"real": ...}, which
        // valueFrom() refuses, and the whole journal with it; a bare null is read back as a null
        // value.
        if (!std::isfinite(v.real())) return nullptr;
        return json{{"real", v.real()}};
    }
    const std::string& text = v.textRef();
    if (validUtf8(text)) return text;
    // Bytes that are not UTF-8 are kept as they are, in hexadecimal.
    std::string hex;
    hex.reserve(text.size() * 2);
    // The loop variable is unsigned so that the shift gives an index from 0 to 15: byte FF becomes
    // "ff" and 'A' (0x41) becomes "41".
    for (unsigned char c : text) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return json{{"hex", hex}};
}

// Reads just the forms valueJson() writes. A bare fraction, a boolean, an array or an object with
// a second member gives nullopt.
std::optional<DBValue> valueFrom(const json& j) {
    if (j.is_null()) return DBValue();
    if (j.is_number_integer()) return DBValue(j.get<int64_t>());
    if (j.is_string()) return DBValue(j.get<std::string>());
    if (j.is_object() && j.size() == 1) {
        if (auto r = j.find("real"); r != j.end() && r->is_number()) return DBValue(r->get<double>());
        if (auto h = j.find("hex"); h != j.end() && h->is_string()) {
            const std::string& hex = h->get_ref<const std::string&>();
            // Two digits make a byte. An odd count would also let hex[i + 1] below run past the
            // last digit.
            if (hex.size() % 2) return std::nullopt;
            std::string out;
            out.reserve(hex.size() / 2);
            // Lower-case digits alone are taken, as kHex writes them; -1 marks any other
            // character.
            auto digit = [](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                return -1;
            };
            for (size_t i = 0; i < hex.size(); i += 2) {
                const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
                if (hi < 0 || lo < 0) return std::nullopt;
                // "4a" gives 4 * 16 + 10 = 74, the byte 'J'.
                out += static_cast<char>(hi * 16 + lo);
            }
            return DBValue(std::move(out));
        }
    }
    return std::nullopt;
}

json valuesJson(const DBValues& values) {
    json out = json::array();
    for (const auto& v : values) out.push_back(valueJson(v));
    return out;
}

// A missing key counts as no values and succeeds; parseJournal() later compares the counts with
// the columns and the parameter marks. On failure `out` may already hold the values before the bad
// one.
bool valuesFrom(const json& parent, const char* key, DBValues& out) {
    auto it = parent.find(key);
    if (it == parent.end()) return true;
    if (!it->is_array()) return false;
    for (const auto& j : *it) {
        auto v = valueFrom(j);
        if (!v) return false;
        out.push_back(std::move(*v));
    }
    return true;
}

// Walks nested journals depth first, which keeps the order of the writes. The pointers collected
// lead into `w`, which must stay alive and unchanged while they are used.
void flatten(const PendingWrite& w, std::vector<const PendingWrite*>& out) {
    if (w.op == PendingWrite::Op::Journal) {
        for (const auto& inner : w.writes) flatten(inner, out);
    } else {
        out.push_back(&w);
    }
}

}  // namespace

// The first call gives -1, the next -2, and so on. Zero is not handed out, which lets a `key` of 0
// mean that a write has none. The atomic decrement keeps two threads from getting the same id.
int64_t newProvisionalRowid() {
    static std::atomic<int64_t> last{0};
    return --last;
}

// Null both for a name not registered and for a table whose owners have let it go. The pointer
// returned keeps the table alive for the caller after the mutex is released.
std::shared_ptr<const DBTableInfo> registeredTable(const std::string& name) {
    std::lock_guard lock(registryMutex());
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second.lock();
}

// A later registration under the same name replaces the earlier one. `info` must not be null: its
// name is the key.
void registerTable(const std::shared_ptr<const DBTableInfo>& info) {
    std::lock_guard lock(registryMutex());
    registry()[info->name] = info;
}

// Scans an SQL fragment token by token against a list of what is allowed; whatever is not on it,
// such as a semicolon, a single quote, a dot or an unknown word, refuses the text. It judges
// tokens, not grammar. An empty text passes with 0 marks, and "a = ? AND rowid < ?" passes with 2
// when `a` is a column. `marks` means something only when the result is true.
bool safeClause(std::string_view text, const std::set<std::string>& columns, size_t& marks) {
    marks = 0;
    if (text.size() > kMaxClauseBytes) return false;
    // Column names are matched in their exact case first, then the few keywords in any case. The
    // word is taken by value because it is lowered in place.
    auto known = [&](std::string word) {
        if (columns.count(word)) return true;
        for (auto& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return word == "rowid" || word == "and" || word == "or" || word == "not" || word == "is" || word == "null";
    };
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            ++i;
        } else if (c == '?') {
            ++marks;
            ++i;
        } else if (c == '(' || c == ')' || c == ',' || c == '+' || c == '*') {
            ++i;
        } else if (c == '-' || c == '/') {
            // Arithmetic, never the start of a comment.
            if (i + 1 < text.size() && (text[i + 1] == '-' || text[i + 1] == '*')) return false;
            ++i;
        } else if (c == '=' || c == '<' || c == '>' || c == '!') {
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            if (c == '!' && next != '=') return false;
            // Takes two characters for "==", "<=", ">=", "!=" and "<>", one otherwise. At the end
            // of the text `next` is '\0', so a trailing '<' advances by one and a trailing '!' has
            // already been refused.
            i += (next == '=' || (c == '<' && next == '>')) ? 2 : 1;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t end = i;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
            if (!known(std::string(text.substr(i, end - i)))) return false;
            i = end;
        } else if (c == '"') {
            std::string name;
            size_t k = i + 1;
            // Reads a quoted name, where a doubled quote stands for one quote character: "a""b"
            // names a"b. Reaching the end of the text before the closing quote refuses it.
            for (;; ++k) {
                if (k >= text.size()) return false;
                if (text[k] == '"') {
                    if (k + 1 < text.size() && text[k + 1] == '"') {
                        name += '"';
                        ++k;
                        continue;
                    }
                    break;
                }
                name += text[k];
            }
            // SQLite may take a double-quoted word that is no column for a string literal, so a
            // quoted name has to be a column, and not even "rowid" passes in quotes unless a
            // column has that name.
            if (!columns.count(name)) return false;
            i = k + 1;
        } else {
            return false;
        }
    }
    return true;
}

// Tells whether a write's names and templates would pass parseJournal(). Each '?' needs exactly
// one value: "a = ?" with two values or with none is refused.
bool journalable(const PendingWrite& w) {
    if (w.op == PendingWrite::Op::Journal || !w.info || !plainName(w.info->name)) return false;
    std::set<std::string> names;
    for (const auto& c : w.info->columns) {
        if (!plainName(c.name)) return false;
        names.insert(c.name);
    }
    size_t setMarks = 0, whereMarks = 0;
    return safeClause(w.setText, names, setMarks) && safeClause(w.whereText, names, whereMarks) &&
           setMarks == w.setValues.size() && whereMarks == w.whereValues.size();
}

// Returns an empty string when the text would exceed kMaxJournalBytes, so a caller has to treat
// empty as not kept. Writes without a table are left out.
std::string journalText(const std::vector<const PendingWrite*>& writes, const std::string& id) {
    std::vector<const PendingWrite*> flat;
    for (const auto* w : writes) flatten(*w, flat);
    json tables = json::object();
    json list = json::array();
    for (const auto* w : flat) {
        if (!w->info) continue;
        const DBTableInfo& info = *w->info;
        // The first write to name a table supplies its description; later writes of that name
        // refer to it, even if they carry another DBTableInfo.
        if (!tables.contains(info.name)) {
            json columns = json::array();
            for (const auto& c : info.columns) columns.push_back(json::array({c.name, typeText(c.type)}));
            json indexes = json::array();
            for (const auto& index : info.indexes) indexes.push_back(index);
            tables[info.name] = {{"version", info.version}, {"columns", columns}, {"indexes", indexes}};
        }
        json entry = {{"table", info.name}, {"op", opName(w->op)}};
        if (w->op == PendingWrite::Op::Insert || w->op == PendingWrite::Op::Upsert) {
            entry["row"] = valuesJson(w->row);
            if (w->key) entry["key"] = w->key;
        }
        if (w->op == PendingWrite::Op::Update || w->op == PendingWrite::Op::Upsert) {
            entry["set"] = w->setText;
            entry["setValues"] = valuesJson(w->setValues);
        }
        if (w->op != PendingWrite::Op::Insert) {
            entry["where"] = w->whereText;
            entry["whereValues"] = valuesJson(w->whereValues);
            // A negative rowidAt means that no value of the WHERE names a provisional row, and the
            // member is left out; parseJournal() refuses a negative one.
            if (w->rowidAt >= 0) entry["rowidAt"] = w->rowidAt;
        }
        list.push_back(std::move(entry));
    }
    // The format number is the one parseJournal() demands; a change of the layout that old readers
    // would misread needs a new number in both places.
    json doc = {{"format", 1}, {"id", id}, {"tables", tables}, {"writes", list}};
    std::string text = doc.dump();
    if (text.size() > kMaxJournalBytes) return {};
    return text;
}

// All or nothing: `why` is set on refusal, and no part of the journal is returned then. Tables are
// read before writes, since each write is checked against the columns of its table.
std::optional<Journal> parseJournal(std::string_view text, std::string& why) {
    auto fail = [&](std::string reason) -> std::optional<Journal> {
        why = std::move(reason);
        return std::nullopt;
    };
    if (text.size() > kMaxJournalBytes) return fail("too large");
    auto parsed = kit::parseJson(text, 8);
    if (!parsed || !parsed->is_object()) return fail("not a journal");
    const json& doc = *parsed;
    const json* format = kit::member(doc, "format");
    const json* id = kit::member(doc, "id");
    const json* tables = kit::member(doc, "tables");
    const json* writes = kit::member(doc, "writes");
    if (!format || *format != 1 || !id || !id->is_string() || id->get_ref<const std::string&>().empty() ||
        id->get_ref<const std::string&>().size() > 64 || !tables || !tables->is_object() || !writes ||
        !writes->is_array())
        return fail("not a journal");
    // The count is checked before any write is built, which bounds the work and memory spent on
    // the list.
    if (writes->size() > kMaxJournalWrites) return fail("too many writes");

    // The tables, as the journal describes them.
    std::map<std::string, std::shared_ptr<const DBTableInfo>> infos;
    std::map<std::string, std::set<std::string>> columnNames;
    for (const auto& [name, t] : tables->items()) {
        if (!plainName(name) || !t.is_object()) return fail("a table without a plain name");
        DBTableInfo info;
        info.name = name;
        const json* version = kit::member(t, "version");
        const json* columns = kit::member(t, "columns");
        const json* indexes = kit::member(t, "indexes");
        if (!version || !version->is_number_integer() || !columns || !columns->is_array() || columns->empty() ||
            columns->size() > 256)
            return fail("a table without columns");
        // Clamped before the narrowing, so any 64-bit number fits an int: -3 becomes 0, and 5
        // stays 5.
        info.version = static_cast<int>(std::clamp<int64_t>(version->get<int64_t>(), 0, 1 << 20));
        std::set<std::string> names;
        for (const auto& c : *columns) {
            if (!c.is_array() || c.size() != 2 || !c[0].is_string() || !c[1].is_string()) return fail("a bad column");
            const std::string& column = c[0].get_ref<const std::string&>();
            auto type = typeNamed(c[1].get<std::string>());
            // The insert into `names` also catches a column listed twice; the set is then what
            // indexes and templates are checked against.
            if (!plainName(column) || !type || !names.insert(column).second) return fail("a bad column");
            DBColumn col;
            col.name = column;
            col.type = *type;
            info.columns.push_back(std::move(col));
        }
        if (indexes) {
            if (!indexes->is_array() || indexes->size() > 16) return fail("bad indexes");
            for (const auto& index : *indexes) {
                if (!index.is_array() || index.empty() || index.size() > 8) return fail("bad indexes");
                std::vector<std::string> list;
                for (const auto& c : index) {
                    if (!c.is_string() || !names.count(c.get<std::string>())) return fail("bad indexes");
                    list.push_back(c.get<std::string>());
                }
                info.indexes.push_back(std::move(list));
            }
        }
        columnNames[name] = names;
        infos[name] = std::make_shared<const DBTableInfo>(std::move(info));
    }

    Journal journal;
    journal.id = id->get<std::string>();
    // Provisional ids are unique within one process, and counting starts at -1 in each, so the ids
    // in the text could equal ones already given out here. Each is mapped to a fresh one.
    std::map<int64_t, int64_t> keys;  // the journal's provisional row ids -> fresh ones
    for (const auto& entry : *writes) {
        if (!entry.is_object()) return fail("a write that is no object");
        const json* table = kit::member(entry, "table");
        const json* op = kit::member(entry, "op");
        if (!table || !table->is_string() || !infos.count(table->get<std::string>()) || !op || !op->is_string())
            return fail("a write of no table");
        auto kind = opNamed(op->get<std::string>());
        if (!kind) return fail("a write of no kind");
        PendingWrite w;
        w.op = *kind;
        // The write takes the table as the text describes it, not the registered one; writes of
        // the same table share this object.
        w.info = infos[table->get<std::string>()];
        w.rebuilt = true;
        const auto& names = columnNames[w.info->name];
        if (!valuesFrom(entry, "row", w.row) || !valuesFrom(entry, "setValues", w.setValues) ||
            !valuesFrom(entry, "whereValues", w.whereValues))
            return fail("a bad value");
        // An absent template is left empty and is no error; one that is not a string is.
        auto textOf = [&](const char* key, std::string& out) {
            const json* t = kit::member(entry, key);
            if (!t) return true;
            if (!t->is_string()) return false;
            out = t->get<std::string>();
            return true;
        };
        if (!textOf("set", w.setText) || !textOf("where", w.whereText)) return fail("a bad template");
        size_t setMarks = 0, whereMarks = 0;
        if (!safeClause(w.setText, names, setMarks) || !safeClause(w.whereText, names, whereMarks))
            return fail("a template that is not a plain comparison");
        const bool inserts = w.op == PendingWrite::Op::Insert || w.op == PendingWrite::Op::Upsert;
        // With 3 columns an insert needs 3 values. For an update or delete the first test holds
        // with no values, because a table has at least one column by now, and the second refuses
        // any row at all.
        if (inserts != (w.row.size() == w.info->columns.size()) || (!inserts && !w.row.empty()))
            return fail("a row of the wrong size");
        if (setMarks != w.setValues.size() || whereMarks != w.whereValues.size())
            return fail("values that do not match their template");
        if (w.op == PendingWrite::Op::Update && w.setText.empty()) return fail("an update of nothing");
        if (w.op == PendingWrite::Op::Insert && (!w.setText.empty() || !w.whereText.empty()))
            return fail("an insert with templates");
        if (const json* key = kit::member(entry, "key")) {
            if (!inserts || !key->is_number_integer() || key->get<int64_t>() >= 0) return fail("a bad row key");
            const int64_t fresh = newProvisionalRowid();
            // The key enters the map when its insert is reached, so a write that stands before the
            // insert cannot resolve it. A second use of the same key would leave unclear which row
            // is meant, and is refused.
            if (!keys.emplace(key->get<int64_t>(), fresh).second) return fail("a row key twice");
            w.key = fresh;
        }
        if (const json* at = kit::member(entry, "rowidAt")) {
            // rowidAt is an index into whereValues, checked in 64 bits before it is narrowed and
            // used: with 2 values, 0 and 1 pass.
            if (!at->is_number_integer() || at->get<int64_t>() < 0 ||
                at->get<int64_t>() >= static_cast<int64_t>(w.whereValues.size()))
                return fail("a bad row key");
            w.rowidAt = static_cast<int>(at->get<int64_t>());
            DBValue& named = w.whereValues[static_cast<size_t>(w.rowidAt)];
            auto it = named.isInteger() ? keys.find(named.integer()) : keys.end();
            // A row key names an insert earlier in the journal.
            if (it == keys.end()) return fail("a row key of no insert");
            // If an insert's key -3 became -12, a later "rowid = ?" with the value -3 and rowidAt
            // 0 now holds -12, matching that insert's `key`. Left at -3, it could name a row of
            // another write of this process.
            named = DBValue(it->second);
        }
        journal.writes.push_back(std::move(w));
    }
    return journal;
}

}  // namespace store
