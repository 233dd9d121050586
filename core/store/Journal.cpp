/*
 * Turns writes that could not reach a database into a JSON journal for the next start, and reads
 * such a journal back. RowsToCome replays the earlier batches on an in-memory copy of the tables,
 * then turns each new write into rows and plain values, so that the journal holds no SQL
 * conditions. Journal::keep() drives this: it makes room, converts, trims to the limits
 * parseJournal() sets, and writes the file whole. What does not fit goes into a notice of loss, in
 * the journal or, if that cannot be written, in a room reserved beforehand. Marks in the database
 * tell which batches were already applied and which rows their inserts made.
 */
#include "core/store/Journal.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <nlohmann/json.hpp>

#include "core/store/HeldDatabase.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"

namespace store {

namespace {

using nlohmann::json;

// A static inside a function is built at its first use, so a table registered while another file's
// globals are still being built finds the mutex ready. The same holds for the map in registry().
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

// The pointers are weak, so being registered does not keep a table's description alive. An entry
// whose description is gone stays in the map under its name, and registeredTable() then answers
// null for it.
std::map<std::string, std::weak_ptr<const DBTableInfo>>& registry() {
    static std::map<std::string, std::weak_ptr<const DBTableInfo>> tables;
    return tables;
}

// These words are what stands in the file, and opNamed() must know each of them. The switch has no
// default, so a compiler can warn about a new operation left out here; Clear leaves by the return
// at the end.
const char* opName(JournalWrite::Op op) {
    switch (op) {
        case JournalWrite::Op::Insert:
            return "insert";
        case JournalWrite::Op::Update:
            return "update";
        case JournalWrite::Op::Remove:
            return "delete";
        case JournalWrite::Op::Clear:
            break;
    }
    return "clear";
}

// The reverse of opName(). An unknown word gives nothing, for which parseJournal() refuses the
// whole journal rather than skip one write that later ones may build on.
std::optional<JournalWrite::Op> opNamed(const std::string& name) {
    if (name == "insert") return JournalWrite::Op::Insert;
    if (name == "update") return JournalWrite::Op::Update;
    if (name == "delete") return JournalWrite::Op::Remove;
    if (name == "clear") return JournalWrite::Op::Clear;
    return std::nullopt;
}

// Whether `text` is UTF-8 that JSON can carry as it is.
bool validUtf8(const std::string& text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t more = 0;
        uint32_t cp = 0;
        // A byte below 0x80 is a character by itself. The masks that follow read the length from
        // the leading bits: 0xC3 gives one more byte and cp = 3, and with 0xA9 after it cp becomes
        // (3 << 6) | 0x29 = 0xE9.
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
        // A character cut off by the end of the text; without this the loop below would read past
        // it.
        if (i + more >= n) return false;
        for (size_t k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Refuses what decodes but is no UTF-8: a character written longer than needed (C0 80
        // gives 0, below 0x80), one past 0x10FFFF, and the surrogates. The JSON library throws on
        // such text when it is dumped, so journalText() depends on this being strict.
        if ((more == 1 && cp < 0x80) || (more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

// In small letters, because the decoder in valueFrom() takes no capitals.
const char kHex[] = "0123456789abcdef";

// Each type gets a form valueFrom() can tell apart: null, a bare integer, a string, and objects of
// one member for reals and raw bytes. The integer 2 is written as 2 and the real as {"real": 2.0},
// so a value comes back with the type it had.
json valueJson(const DBValue& v) {
    if (v.isNull()) return nullptr;
    if (v.isInteger()) return v.integer();
    if (v.isReal()) {
        // JSON has no infinity or NaN: the library would write null inside the "real" object,
        // valueFrom() would refuse that, and the whole journal would be lost with it. Such a value
        // comes back as NULL.
        if (!std::isfinite(v.real())) return nullptr;
        return json{{"real", v.real()}};
    }
    const std::string& text = v.textRef();
    if (validUtf8(text)) return text;
    // Bytes that are not UTF-8 are kept as they are, in hexadecimal.
    std::string hex;
    hex.reserve(text.size() * 2);
    for (unsigned char c : text) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return json{{"hex", hex}};
}

// Strict on purpose of the format: a bare number with a fraction, an object of two members or an
// unknown member gives nothing. In "hex" two digits make a byte, so "c3" is 12 * 16 + 3 = 195.
std::optional<DBValue> valueFrom(const json& j) {
    if (j.is_null()) return DBValue();
    if (j.is_number_integer()) return DBValue(j.get<int64_t>());
    if (j.is_string()) return DBValue(j.get<std::string>());
    if (j.is_object() && j.size() == 1) {
        if (auto r = j.find("real"); r != j.end() && r->is_number()) return DBValue(r->get<double>());
        if (auto h = j.find("hex"); h != j.end() && h->is_string()) {
            const std::string& hex = h->get_ref<const std::string&>();
            // The loop below takes the digits in pairs, so an odd one at the end would have no
            // partner.
            if (hex.size() % 2) return std::nullopt;
            std::string out;
            out.reserve(hex.size() / 2);
            auto digit = [](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                return -1;
            };
            for (size_t i = 0; i < hex.size(); i += 2) {
                const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
                if (hi < 0 || lo < 0) return std::nullopt;
                out += static_cast<char>(hi * 16 + lo);
            }
            return DBValue(std::move(out));
        }
    }
    return std::nullopt;
}

// The value an insert of the journal gives a column it does not name.
DBValue defaultValue(DBColumnType type) {
    // parseJournal() fills a row with these first and then lays the named columns over them. A
    // journal written when the table had fewer columns thus still gives a complete row.
    switch (type) {
        case DBColumnType::Integer:
            return DBValue(int64_t{0});
        case DBColumnType::Real:
            return DBValue(0.0);
        case DBColumnType::Text:
            break;
    }
    return DBValue("");
}

// A batch's identity: what journalText writes (32 hexadecimal digits), a little wider.
bool plainId(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

}  // namespace

// Indexes count from 1. Text is bound with SQLITE_STATIC, which means that SQLite keeps the
// pointer and makes no copy: `v` must stay alive and unchanged until the statement is finalized or
// its bindings are cleared. The length is given, so a NUL inside the text does not end it.
int bindValue(sqlite3_stmt* stmt, int index, const DBValue& v) {
    if (v.isNull()) return sqlite3_bind_null(stmt, index);
    if (v.isInteger()) return sqlite3_bind_int64(stmt, index, v.integer());
    if (v.isReal()) return sqlite3_bind_double(stmt, index, v.real());
    const std::string& t = v.textRef();
    return sqlite3_bind_text64(stmt, index, t.data(), t.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// Text and blobs both come out as a text value with their bytes as they are; valueJson() later
// decides whether they need the hexadecimal form.
DBValue columnValue(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            return DBValue(static_cast<int64_t>(sqlite3_column_int64(stmt, i)));
        case SQLITE_FLOAT:
            return DBValue(sqlite3_column_double(stmt, i));
        case SQLITE_NULL:
            return DBValue();
        default: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
            // Asked after the pointer, so that the count belongs to the form the value has by
            // then. For a blob of no bytes the pointer is null, which the next line turns into an
            // empty text.
            int n = sqlite3_column_bytes(stmt, i);
            return DBValue(std::string(p ? p : "", p ? static_cast<size_t>(n) : 0));
        }
    }
}

// Counts down from zero: the first call gives -1, the next -2. The numbers are unique within the
// process, from whichever thread, and being negative they are told from the positive row ids of
// the file by sign alone, a test much of the code below uses.
int64_t newProvisionalRowid() {
    static std::atomic<int64_t> last{0};
    return --last;
}

// Null both for a name never registered and for a table whose description is gone. The caller gets
// a share of its own, so the description lives on while a JournalWrite points to it.
std::shared_ptr<const DBTableInfo> registeredTable(const std::string& name) {
    std::lock_guard lock(registryMutex());
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second.lock();
}

// A later registration under the same name takes the place of the earlier one; those who already
// hold the earlier description keep it.
void registerTable(const std::shared_ptr<const DBTableInfo>& info) {
    std::lock_guard lock(registryMutex());
    registry()[info->name] = info;
}

// Names cannot be bound as values, so they go into the SQL text quoted, with each quote inside
// doubled: a"b becomes "a""b".
std::string quotedName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// SQLite's extended codes carry the basic one in their low byte: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff
// = 5, which is SQLITE_BUSY.
bool isBusyCode(int code) { return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED; }

// For columns a and b of table T this gives INSERT INTO "T" (rowid, "a", "b") VALUES (?, ?, ?).
// The values must be bound in that order: the row id first, then the row as info.columns orders
// it.
std::string insertWithRowidSql(const DBTableInfo& info) {
    std::string sql = "INSERT INTO " + quotedName(info.name) + " (rowid";
    std::string marks = "?";
    for (const auto& c : info.columns) {
        sql += ", " + quotedName(c.name);
        marks += ", ?";
    }
    return sql + ") VALUES (" + marks + ")";
}

// Appends the values to set to `values` in the order of their marks. The row id belongs to the
// last mark and is left to the caller, who can so use one text for many rows. Each column in
// write.set must be an index into info.columns, and the set must not be empty.
std::string updateByRowidSql(const DBTableInfo& info, const JournalWrite& write, DBValues& values) {
    std::string sql = "UPDATE " + quotedName(info.name) + " SET ";
    // The list may already hold values, so the comma depends on what this call has added and not
    // on the list being empty.
    const size_t first = values.size();
    for (const auto& [column, value] : write.set) {
        if (values.size() > first) sql += ", ";
        sql += quotedName(info.columns[column].name) + " = ?";
        values.push_back(value);
    }
    return sql + " WHERE rowid = ?";
}

// An update of three rows counts as 3, an insert or a clear as 1. keep() and parseJournal() both
// count with this, so what one lets into a journal the other does not refuse for its number of
// rows.
size_t rowOperations(const JournalWrite& write) {
    return write.op == JournalWrite::Op::Update || write.op == JournalWrite::Op::Remove ? write.rows.size() : 1;
}

// The bytes a write puts into the database, not its size in the journal. The values of an update
// stand once in the journal but land in each row: a text of 10 bytes set on 100 rows counts 1000.
// Numbers and NULL count 8, removes and clears nothing.
size_t storedBytes(const JournalWrite& write) {
    const auto bytesOf = [](const DBValue& v) -> size_t { return v.isText() ? v.textRef().size() : 8; };
    size_t bytes = 0;
    if (write.op == JournalWrite::Op::Insert) {
        for (const DBValue& v : write.row) bytes += bytesOf(v);
    } else if (write.op == JournalWrite::Op::Update) {
        for (const auto& [column, v] : write.set) bytes += bytesOf(v);
        bytes *= write.rows.size();
    }
    return bytes;
}

// An estimate of memory, with flat amounts for the write itself and for each value: an insert of a
// single text of 10 bytes counts 64 + 16 + 10 = 90.
size_t approximateBytes(const PendingWrite& write) {
    size_t bytes = 64 + write.setText.size() + write.whereText.size();
    for (const DBValues* list : {&write.row, &write.setValues, &write.whereValues}) {
        for (const DBValue& v : *list) bytes += 16 + v.textRef().size();
    }
    return bytes;
}

// ---- the journal's text -------------------------------------------------------------

std::string newBatchId() {
    static const char kDigits[] = "0123456789abcdef";
    std::random_device random;
    std::string id;
    // 16 divides the generator's range evenly, so no digit is favoured. 32 digits pass plainId(),
    // which parseJournal() demands of each batch.
    for (int i = 0; i < 32; ++i) id += kDigits[random() % 16];
    return id;
}

// Each name ends up in `named` at most once, or is merely told by `others`: that is the case for a
// name with nothing left to show and for new names once the list is full. The limits kept here are
// those parseJournal() checks.
void JournalLoss::add(const std::string& name) {
    // Without control characters, cut at the start of a UTF-8 character.
    static const std::string kCut = "…";
    std::string text;
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) text += c;
    }
    if (text.size() > kMaxLostNameBytes) {
        // Leaves room for the three bytes of the ellipsis, so that the result stays within
        // kMaxLostNameBytes. The step back that follows moves off continuation bytes (10xxxxxx),
        // so no character is cut in half.
        size_t end = kMaxLostNameBytes - kCut.size();
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end) + kCut;
    }
    if (!validUtf8(text)) {
        // The bytes above ASCII are all replaced, not just the bad ones, so the length stays the
        // same and the text can be dumped as JSON.
        for (char& c : text) {
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
        }
    }
    if (text.empty()) {
        others = true;
        return;
    }
    // Looked up before the limit: a name already listed must not set `others` when the list is
    // full.
    if (std::find(named.begin(), named.end(), text) != named.end()) return;
    if (named.size() < kMaxLostNamed) {
        named.push_back(std::move(text));
    } else {
        others = true;
    }
}

// Goes through add() name by name, so two full lists with different names still give one within
// the limit, with `others` set for the rest.
void JournalLoss::add(const JournalLoss& loss) {
    for (const auto& name : loss.named) add(name);
    others = others || loss.others;
}

// An insert is named by a negative number, and later updates and removes of that row use the
// number too. If the batches hold an insert numbered -3 and a new one with provisional id -7 and
// no number, the new one gets -4, and a later update of row -7 is written with rows [-4]. The text
// is empty when it would be too large to read back.
std::string journalText(const JournalContents& journal) {
    const std::vector<JournalBatch>& batches = journal.batches;
    // The numbers of the rows inserts make: those the journal they came from gave them,
    // and new ones below those for the rest, so that a batch kept again keeps its numbers.
    std::map<int64_t, int64_t> numbers;  // provisional id -> number in the journal
    // All batches are searched before the first number is given out. A new number could otherwise
    // equal one in a later batch, and parseJournal() refuses a journal with the same key twice.
    int64_t lowest = 0;
    for (const auto& batch : batches) {
        for (const auto& w : batch.writes) {
            if (w.op == JournalWrite::Op::Insert && w.fileKey < 0) lowest = std::min(lowest, w.fileKey);
        }
    }
    json list = json::array();
    for (const auto& batch : batches) {
        json writes = json::array();
        for (const auto& w : batch.writes) {
            if (!w.info) continue;
            const DBTableInfo& info = *w.info;
            json entry = {{"table", info.name}, {"op", opName(w.op)}};
            switch (w.op) {
                case JournalWrite::Op::Insert: {
                    const int64_t number = w.fileKey < 0 ? w.fileKey : --lowest;
                    // Noted as the insert is written, so just the writes after it can name its
                    // row. That is the order parseJournal() needs as well.
                    numbers[w.key] = number;
                    json row = json::object();
                    for (size_t i = 0; i < info.columns.size() && i < w.row.size(); ++i)
                        row[info.columns[i].name] = valueJson(w.row[i]);
                    entry["key"] = number;
                    entry["row"] = std::move(row);
                    break;
                }
                case JournalWrite::Op::Update:
                case JournalWrite::Op::Remove: {
                    json rows = json::array();
                    for (int64_t r : w.rows) {
                        // A positive id is a row of the file and stands as it is. A provisional
                        // one with no insert before it in this journal is dropped, since the
                        // reader would refuse the journal for it.
                        if (r > 0) {
                            rows.push_back(r);
                        } else if (auto it = numbers.find(r); it != numbers.end()) {
                            rows.push_back(it->second);
                        }
                    }
                    // A write without rows would make the journal unreadable (parseJournal()
                    // refuses an empty list), and it would change nothing.
                    if (rows.empty()) continue;
                    entry["rows"] = std::move(rows);
                    if (w.op == JournalWrite::Op::Update) {
                        json set = json::object();
                        for (const auto& [column, value] : w.set) {
                            if (column < info.columns.size()) set[info.columns[column].name] = valueJson(value);
                        }
                        entry["set"] = std::move(set);
                    }
                    break;
                }
                case JournalWrite::Op::Clear:
                    break;
            }
            writes.push_back(std::move(entry));
        }
        if (!writes.empty()) list.push_back({{"id", batch.id}, {"writes", std::move(writes)}});
    }
    json doc = {{"format", 2}, {"batches", std::move(list)}};
    if (journal.cause != WaitCause::Unknown) doc["cause"] = journal.cause == WaitCause::Lock ? "lock" : "room";
    if (!journal.lost.empty()) {
        json named = json::array();
        for (const auto& name : journal.lost.named) named.push_back(name);
        doc["lost"] = {{"named", std::move(named)}, {"others", journal.lost.others}};
    }
    std::string text = doc.dump();
    // The same limit as the reader's. keep() takes the empty answer as a sign to cut some of this
    // run's writes and try again.
    if (text.size() > kMaxJournalBytes) return {};
    return text;
}

// All or nothing: the first thing out of place gives up the whole journal, with the reason in
// `why`, since later writes may depend on the one that cannot be read. The tables must be
// registered before this is called, because their names are looked up through registeredTable().
std::optional<JournalContents> parseJournal(std::string_view text, std::string& why) {
    auto fail = [&](std::string reason) -> std::optional<JournalContents> {
        why = std::move(reason);
        return std::nullopt;
    };
    if (text.size() > kMaxJournalBytes) return fail("too large");
    auto parsed = kit::parseJson(text, 7);
    if (!parsed || !parsed->is_object()) return fail("not a journal");
    const json& doc = *parsed;
    const json* format = kit::member(doc, "format");
    if (format && *format == 1) return fail("a journal of an earlier format");
    const json* batches = kit::member(doc, "batches");
    if (!format || *format != 2 || !batches || !batches->is_array()) return fail("not a journal");
    if (batches->size() > kMaxJournalBatches) return fail("too many batches");

    JournalContents journal;
    std::vector<JournalBatch>& out = journal.batches;
    // The marks in the database go by a batch's identity, so two batches sharing one could not be
    // told apart there.
    std::set<std::string> ids;
    // Declared outside the loop over the batches: a batch may change a row that an insert of an
    // earlier batch made.
    std::map<int64_t, std::pair<int64_t, const DBTableInfo*>> keys;  // number in the journal -> provisional id, table
    std::map<std::string, std::map<std::string, size_t>> columnsOf;   // table -> column -> index
    size_t operations = 0, stored = 0;
    for (const auto& b : *batches) {
        const json* id = b.is_object() ? kit::member(b, "id") : nullptr;
        const json* writes = b.is_object() ? kit::member(b, "writes") : nullptr;
        if (!id || !id->is_string() || !plainId(id->get_ref<const std::string&>()) || !writes || !writes->is_array())
            return fail("a batch without its identity");
        if (!ids.insert(id->get<std::string>()).second) return fail("a batch twice");
        JournalBatch batch;
        batch.id = id->get<std::string>();
        for (const auto& entry : *writes) {
            if (!entry.is_object()) return fail("a write that is no object");
            const json* table = kit::member(entry, "table");
            const json* op = kit::member(entry, "op");
            auto kind = op && op->is_string() ? opNamed(op->get<std::string>()) : std::nullopt;
            if (!kind) return fail("a write of no kind");
            JournalWrite w;
            w.op = *kind;
            w.info = table && table->is_string() ? registeredTable(table->get<std::string>()) : nullptr;
            if (!w.info) return fail("a table that is not the application's");
            const DBTableInfo& info = *w.info;
            auto& columns = columnsOf[info.name];
            if (columns.empty()) {
                for (size_t i = 0; i < info.columns.size(); ++i) columns.emplace(info.columns[i].name, i);
            }
            // Columns of the table and their values.
            auto readColumns = [&](const json& object, auto&& take) {
                // On a failure the columns before it have already been handed to `take`. Both
                // callers then give up the whole journal, so the write left half filled goes
                // nowhere.
                if (!object.is_object()) return false;
                for (const auto& [name, value] : object.items()) {
                    auto column = columns.find(name);
                    if (column == columns.end()) return false;
                    auto v = valueFrom(value);
                    if (!v) return false;
                    take(column->second, std::move(*v));
                }
                return true;
            };
            switch (w.op) {
                case JournalWrite::Op::Insert: {
                    const json* key = kit::member(entry, "key");
                    const json* row = kit::member(entry, "row");
                    // Must be negative: a key of zero or above could be taken for a row id of the
                    // file.
                    if (!key || !key->is_number_integer() || key->get<int64_t>() >= 0) return fail("an insert without its key");
                    // The full row first, so that the columns named in the journal can be put in
                    // place by index, in whatever order they come.
                    for (const auto& c : info.columns) w.row.push_back(defaultValue(c.type));
                    if (!row || !readColumns(*row, [&](size_t i, DBValue v) { w.row[i] = std::move(v); }))
                        return fail("a row of columns the table does not have");
                    w.fileKey = key->get<int64_t>();
                    // The file's number belongs to another run's count and may equal an id already
                    // given out in this one, so the row gets a new id. An insert with key -1 may
                    // become row -5 here, and a later "rows": [-1] is then read as -5. The number
                    // stays in fileKey, by which journalText() writes it again and the marks name
                    // it.
                    w.key = newProvisionalRowid();
                    if (!keys.emplace(w.fileKey, std::make_pair(w.key, &info)).second) return fail("a row key twice");
                    break;
                }
                case JournalWrite::Op::Update:
                case JournalWrite::Op::Remove: {
                    const json* rows = kit::member(entry, "rows");
                    if (!rows || !rows->is_array() || rows->empty() || rows->size() > kMaxJournalRows)
                        return fail("a write of no rows");
                    for (const auto& r : *rows) {
                        // Zero is neither a row of the file nor the number of an insert.
                        if (!r.is_number_integer() || r.get<int64_t>() == 0) return fail("a bad row");
                        int64_t rowid = r.get<int64_t>();
                        if (rowid < 0) {
                            // A row an insert before it makes, in the same table.
                            auto it = keys.find(rowid);
                            if (it == keys.end() || it->second.second != &info) return fail("a row key of no insert");
                            rowid = it->second.first;
                        }
                        w.rows.push_back(rowid);
                    }
                    if (w.op == JournalWrite::Op::Update) {
                        const json* set = kit::member(entry, "set");
                        if (!set || !readColumns(*set, [&](size_t i, DBValue v) { w.set.emplace_back(i, std::move(v)); }))
                            return fail("a change of columns the table does not have");
                        // updateByRowidSql() would make an UPDATE with nothing after SET, which is
                        // no SQL.
                        if (w.set.empty()) return fail("an update of nothing");
                    }
                    break;
                }
                case JournalWrite::Op::Clear:
                    break;
            }
            // The totals run over all batches and are checked after each write, so a small text
            // that stands for a huge amount of work is refused before the rest of it is built.
            operations += rowOperations(w);
            stored += storedBytes(w);
            if (operations > kMaxJournalRows) return fail("too many rows");
            if (stored > kMaxJournalStored) return fail("too much to store");
            batch.writes.push_back(std::move(w));
        }
        out.push_back(std::move(batch));
    }
    // A journal may have no notice at all, but one that is there must be complete, with both
    // members and within the limits JournalLoss::add() keeps.
    if (const json* lost = kit::member(doc, "lost")) {
        const json* named = lost->is_object() ? kit::member(*lost, "named") : nullptr;
        const json* others = lost->is_object() ? kit::member(*lost, "others") : nullptr;
        if (!named || !named->is_array() || named->size() > kMaxLostNamed || !others || !others->is_boolean())
            return fail("a notice of a loss of no kind");
        for (const auto& name : *named) {
            if (!name.is_string() || name.get_ref<const std::string&>().empty() ||
                name.get_ref<const std::string&>().size() > kMaxLostNameBytes)
                return fail("a notice of a loss of no kind");
            journal.lost.named.push_back(name.get<std::string>());
        }
        journal.lost.others = others->get<bool>();
    }
    if (const json* cause = kit::member(doc, "cause")) {
        if (*cause == "lock") {
            journal.cause = WaitCause::Lock;
        } else if (*cause == "room") {
            journal.cause = WaitCause::NoRoom;
        } else {
            return fail("a cause of no kind");
        }
    }
    return journal;
}

// ---- the rows to come ---------------------------------------------------------------

namespace {

// A statement of one of the connections of RowsToCome, with its values bound (texts as
// they are: `values` outlives the statement).
class Statement {
public:
    // A statement that cannot be prepared, or one of whose values cannot be bound, ends as null,
    // so it never runs with a value missing. Numbers are copied as they are bound, which is why a
    // call may pass a list such as {rowid} in place; texts are not, and need a list with a name
    // that outlives the statement.
    Statement(sqlite3* db, const std::string& sql, const DBValues& values = {}) {
        if (!db || sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            return;
        }
        int index = 1;
        for (const DBValue& v : values) {
            if (bindValue(stmt_, index++, v) != SQLITE_OK) {
                sqlite3_finalize(stmt_);
                stmt_ = nullptr;
                return;
            }
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }
    // A null statement answers SQLITE_ERROR, so callers that compare with SQLITE_ROW or
    // SQLITE_DONE need not test it first.
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};


// Whether a remove's WHERE selects every row.
bool everyRow(const std::string& where) {
    // Blanks are dropped, so "1 = 1" is recognised. Another condition that happens to hold for all
    // rows goes the slower way through rowsOf(); one recognised here becomes a single Clear, for
    // which the file need not be read.
    std::string text;
    for (char c : where) {
        if (c != ' ' && c != '\t' && c != '\n') text += c;
    }
    return text.empty() || text == "1=1";
}

std::string whereOf(const std::string& where) { return where.empty() ? std::string() : " WHERE " + where; }

// What an update's SET template does: the columns it assigns, and whether it reads the
// row to do so.
struct SetSeen {
    std::string table;
    const DBTableInfo* info = nullptr;
    // Indexes into info->columns, each once. update() builds its reading back from this order and
    // pairs the values with it.
    std::vector<size_t> assigned;
    bool readsRow = false;
};

// SQLite calls this as it prepares a statement, with the table in `a` and the column in `b` for
// both actions. For SET n = n + 1 it reports an update of n and a read of n, so n is assigned and
// readsRow is set; for SET n = ? there is no read. It answers SQLITE_OK throughout: it watches and
// forbids nothing.
int seeSet(void* seen, int action, const char* a, const char* b, const char*, const char*) {
    auto& s = *static_cast<SetSeen*>(seen);
    if ((action != SQLITE_UPDATE && action != SQLITE_READ) || !a || !b || s.table != a) return SQLITE_OK;
    for (size_t i = 0; i < s.info->columns.size(); ++i) {
        if (s.info->columns[i].name != b) continue;
        if (action == SQLITE_READ) {
            s.readsRow = true;
        } else if (std::find(s.assigned.begin(), s.assigned.end(), i) == s.assigned.end()) {
            s.assigned.push_back(i);
        }
    }
    return SQLITE_OK;
}

}  // namespace

// `file` may be null, which is taken as a database without rows. If the memory database cannot be
// opened, its handle still has to be closed; memory_ is then null and convert() refuses each
// write.
RowsToCome::RowsToCome(sqlite3* file, const std::map<int64_t, int64_t>& made) : file_(file), made_(made) {
    if (sqlite3_open_v2(":memory:", &memory_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(memory_);
        memory_ = nullptr;
    }
}

RowsToCome::~RowsToCome() {
    // Finalized first: sqlite3_close_v2() would otherwise leave the connection in being until its
    // last statement is gone.
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close_v2(memory_);
}

// The copy starts empty and is made at the first mention of the table. It has the columns and
// their types but no keys or constraints, so a row cannot be refused for those; rows are known by
// the row id given to them.
RowsToCome::Table& RowsToCome::table(const DBTableInfo& info) {
    auto [it, added] = tables_.try_emplace(info.name);
    if (added) {
        std::string create = "CREATE TABLE " + quotedName(info.name) + " (";
        for (size_t i = 0; i < info.columns.size(); ++i) {
            if (i) create += ", ";
            create += quotedName(info.columns[i].name) + " " + columnTypeName(info.columns[i].type);
        }
        exec(create + ")");
    }
    return it->second;
}

bool RowsToCome::exec(const std::string& sql, const DBValues& values) {
    // The same few statements, once for each row: prepared once (a few dozen kept).
    if (statements_.size() >= 64 && !statements_.count(sql)) {
        // Once 64 texts are held and another comes, all are dropped together. Nothing is lost but
        // the time to prepare them again.
        for (auto& [text, stmt] : statements_) sqlite3_finalize(stmt);
        statements_.clear();
    }
    auto [it, added] = statements_.try_emplace(sql, nullptr);
    if (added && sqlite3_prepare_v2(memory_, sql.c_str(), static_cast<int>(sql.size()), &it->second, nullptr) != SQLITE_OK) {
        sqlite3_finalize(it->second);
        statements_.erase(it);
        return false;
    }
    sqlite3_stmt* stmt = it->second;
    bool ok = true;
    int index = 1;
    for (const DBValue& v : values) ok = ok && bindValue(stmt, index++, v) == SQLITE_OK;
    int rc = SQLITE_DONE;
    while (ok && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    // The statement stays in the cache, but the texts bound to it belong to the caller's list,
    // which may be gone right after this call. Clearing the bindings keeps the cached statement
    // from pointing at them.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return ok && rc == SQLITE_DONE;
}

// Sees to it that the memory copy holds this row of the file, and tells whether there is such a
// row. After that the copy is the truth for it: it carries what earlier queued writes did, which
// the file does not show.
bool RowsToCome::copyRow(const DBTableInfo& info, Table& t, int64_t rowid) {
    const std::string table = quotedName(info.name);
    // The insertion comes first and happens in any case. A row already noted is not fetched again:
    // if an earlier write removed row 7, apply() has noted it, and taking it from the file once
    // more would bring it back. After a Clear the file's rows count as gone altogether.
    if (!t.copied.insert(rowid).second || t.cleared) {
        Statement here(memory_, "SELECT 1 FROM " + table + " WHERE rowid = ?", {rowid});
        return here.step() == SQLITE_ROW;
    }
    // Starts as NULLs, which is what remains in a column the file's table does not have, and in
    // all of them when the file cannot be read.
    DBValues row(info.columns.size());
    if (!t.unreadable) {
        Statement there(file_, "SELECT rowid, * FROM " + table + " WHERE rowid = ?", {rowid});
        const int rc = there.step();
        if (rc == SQLITE_ROW) {
            // By column name: the file's table may be older or wider than the program's.
            const int n = sqlite3_column_count(there.get());
            for (int i = 1; i < n; ++i) {
                const char* name = sqlite3_column_name(there.get(), i);
                for (size_t k = 0; name && k < info.columns.size(); ++k) {
                    if (info.columns[k].name == name) row[k] = columnValue(there.get(), i);
                }
            }
        } else if (isBusyCode(rc) || (!there && file_ && isBusyCode(sqlite3_errcode(file_)))) {
            // Remembered for the whole table: the next rows are not asked for, as each attempt
            // could wait for the lock again.
            t.unreadable = true;
        } else {
            return false;  // not there (or no such table)
        }
    }
    // The row of NULLs stands in for one whose values are not known. A SET that does not read the
    // row still works on it; update() turns away one that does.
    if (t.unreadable) t.unknown.insert(rowid);
    DBValues values{rowid};
    values.insert(values.end(), row.begin(), row.end());
    return exec(insertWithRowidSql(info), values);
}

// Finds the rows a write selects as they would be after the writes queued before it. Rows not yet
// touched are judged by the file, touched ones by the copy. If the condition holds in the file for
// 3, 5 and 9 but 5 is in `copied`, the file gives 3 and 9, and 5 comes only if the copy still
// matches. `whole` is set to false when the file's rows are not known and is otherwise left alone.
std::vector<int64_t> RowsToCome::rowsOf(const PendingWrite& write, bool& whole) {
    const DBTableInfo& info = *write.info;
    Table& t = table(info);
    const DBValues& values = write.whereValues;
    if (write.byRowid && !values.empty() && values[0].isInteger()) {
        // One row, whether or not the file can be read: a row to come, or a row of the file.
        // A row named by the provisional id of an insert made in this run: by its row id.
        int64_t rowid = values[0].integer();
        if (auto it = made_.find(rowid); rowid < 0 && it != made_.end()) rowid = it->second;
        // Not checked against the file: update() skips a row that turns out not to exist, through
        // copyRow().
        if (rowid > 0) return {rowid};
        Statement here(memory_, "SELECT 1 FROM " + quotedName(info.name) + " WHERE rowid = ?", {rowid});
        if (here.step() == SQLITE_ROW) return {rowid};
        return {};
    }
    const std::string from = " FROM " + quotedName(info.name) + whereOf(write.whereText);
    std::vector<int64_t> rows;
    if (file_ && !t.cleared && !t.unreadable) {
        Statement there(file_, "SELECT rowid" + from, values);
        int rc = SQLITE_ERROR;
        if (there) {
            while ((rc = there.step()) == SQLITE_ROW) {
                const int64_t rowid = sqlite3_column_int64(there.get(), 0);
                // What the file says of a copied row is out of date; the query on the copy below
                // answers for it.
                if (!t.copied.count(rowid)) rows.push_back(rowid);
            }
        }
        if (isBusyCode(there ? rc : sqlite3_errcode(file_))) {
            t.unreadable = true;
            // The lock may come in the middle of the reading. A list read by half would pass for
            // the full one, so it is dropped.
            rows.clear();
        }
    }
    // The rows of a file that cannot be read are not known: only the rows to come are.
    if (file_ && !t.cleared && t.unreadable) whole = false;
    Statement here(memory_, "SELECT rowid" + from, values);
    while (here.step() == SQLITE_ROW) rows.push_back(sqlite3_column_int64(here.get(), 0));
    return rows;
}

// Runs the SET on the copy, reads back the columns it assigned and writes down the plain values,
// with rows that got equal values joined in one write. For n = n + 1 on rows where n is 4, 4 and 9
// this gives two writes: n = 5 for two rows and n = 10 for one. The answer is false when some row
// could not be worked out; the others are still in `out`.
bool RowsToCome::update(const PendingWrite& write, const std::vector<int64_t>& rows, std::vector<JournalWrite>& out) {
    const DBTableInfo& info = *write.info;
    Table& t = table(info);
    const std::string table = quotedName(info.name);
    // The SET as the program wrote it, made on the rows to come; what it assigned is kept.
    SetSeen seen;
    seen.table = info.name;
    seen.info = &info;
    // The authorizer is asked while a statement is prepared, so it is set just around this one and
    // taken off at once: `seen` is a local that it must not outlive. This statement serves for
    // that alone and is not run; exec() runs the SET with its values.
    sqlite3_set_authorizer(memory_, &seeSet, &seen);
    Statement set(memory_, "UPDATE " + table + " SET " + write.setText + " WHERE rowid = ?");
    sqlite3_set_authorizer(memory_, nullptr, nullptr);
    if (!set || seen.assigned.empty()) return false;
    std::string columns;
    for (size_t i : seen.assigned) columns += (columns.empty() ? "" : ", ") + quotedName(info.columns[i].name);
    const std::string readBack = "SELECT " + columns + " FROM " + table + " WHERE rowid = ?";

    bool all = true;
    std::map<std::string, size_t> byValues;  // the values assigned -> their write in `out`
    for (int64_t rowid : rows) {
        if (rowid > 0 && !copyRow(info, t, rowid)) continue;
        // A row of the file that could not be read: a SET that reads it cannot be made here.
        if (seen.readsRow && t.unknown.count(rowid)) {
            all = false;
            continue;
        }
        DBValues values = write.setValues;
        values.push_back(rowid);
        if (!exec("UPDATE " + table + " SET " + write.setText + " WHERE rowid = ?", values)) {
            all = false;
            continue;
        }
        Statement back(memory_, readBack, {rowid});
        if (back.step() != SQLITE_ROW) continue;
        std::vector<std::pair<size_t, DBValue>> assigned;
        std::string key;
        for (size_t k = 0; k < seen.assigned.size(); ++k) {
            DBValue v = columnValue(back.get(), static_cast<int>(k));
            // The JSON form tells types apart, so the integer 2 and the real 2.0 do not fall into
            // one group.
            key += valueJson(v).dump() + ",";
            assigned.emplace_back(seen.assigned[k], std::move(v));
        }
        // An index and not a pointer, because `out` may move its elements as it grows.
        auto [it, added] = byValues.try_emplace(key, out.size());
        if (added) {
            JournalWrite w;
            w.op = JournalWrite::Op::Update;
            w.info = write.info;
            w.set = std::move(assigned);
            out.push_back(std::move(w));
        }
        out[it->second].rows.push_back(rowid);
    }
    return all;
}

// Carries a write out on the copy alone, so that the writes converted after it see its effect.
// keep() calls it for the batches of the earlier journal too, before it converts anything of this
// run.
void RowsToCome::apply(const JournalWrite& write) {
    const DBTableInfo& info = *write.info;
    Table& t = table(info);
    const std::string table = quotedName(info.name);
    switch (write.op) {
        case JournalWrite::Op::Insert: {
            DBValues values{write.key};
            values.insert(values.end(), write.row.begin(), write.row.end());
            exec(insertWithRowidSql(info), values);
            break;
        }
        case JournalWrite::Op::Update: {
            DBValues values;
            const std::string sql = updateByRowidSql(info, write, values);
            for (int64_t rowid : write.rows) {
                if (rowid > 0 && !copyRow(info, t, rowid)) continue;
                DBValues bound = values;
                bound.push_back(rowid);
                exec(sql, bound);
            }
            break;
        }
        case JournalWrite::Op::Remove:
            for (int64_t rowid : write.rows) {
                // Noted as copied although it never was: from now on the copy, where the row is
                // missing, answers for it, and the file's version no longer counts.
                if (rowid > 0) t.copied.insert(rowid);
                exec("DELETE FROM " + table + " WHERE rowid = ?", {rowid});
            }
            break;
        case JournalWrite::Op::Clear:
            exec("DELETE FROM " + table);
            // From here on neither rowsOf() nor copyRow() looks at the file for this table; the
            // rows inserted later live in the copy.
            t.cleared = true;
            break;
    }
}

// The answer tells whether the write was kept whole. False does not mean that nothing was
// appended: with a locked file, a remove still yields the rows queued in this run. An update is
// made on the copy as it is worked out, so just the other kinds go through `keep`, which applies
// them.
bool RowsToCome::convert(const PendingWrite& write, std::vector<JournalWrite>& out) {
    if (!write.info || !memory_) return false;
    const auto keep = [&](JournalWrite w) {
        apply(w);
        out.push_back(std::move(w));
    };
    JournalWrite w;
    w.info = write.info;
    bool whole = true;  // every row it selects is known
    switch (write.op) {
        case PendingWrite::Op::Insert:
            w.op = JournalWrite::Op::Insert;
            w.row = write.row;
            // An id already given to the row is kept, because later writes of the run may name the
            // row by it.
            w.key = write.key ? write.key : newProvisionalRowid();
            keep(std::move(w));
            return true;
        case PendingWrite::Op::Remove:
            if (everyRow(write.whereText)) {
                w.op = JournalWrite::Op::Clear;
            } else {
                w.op = JournalWrite::Op::Remove;
                w.rows = rowsOf(write, whole);
                // No row selected means no write, which is complete unless the file's rows could
                // not be read.
                if (w.rows.empty()) return whole;
            }
            keep(std::move(w));
            return whole;
        case PendingWrite::Op::Update: {
            const auto rows = rowsOf(write, whole);
            return (rows.empty() || update(write, rows, out)) && whole;
        }
        case PendingWrite::Op::Upsert: {
            // A row of the file that cannot be read is not found: the row is inserted.
            const auto rows = rowsOf(write, whole);
            if (rows.empty()) {
                w.op = JournalWrite::Op::Insert;
                w.row = write.row;
                w.key = write.key ? write.key : newProvisionalRowid();
                keep(std::move(w));
                return whole;
            }
            // The row is there already. Without a SET there is nothing to change, and that counts
            // as kept whole.
            return (write.setText.empty() || update(write, rows, out)) && whole;
        }
        case PendingWrite::Op::Journal:
            break;
    }
    return false;
}

// ---- room in a journal ---------------------------------------------------------------

bool makeRoom(sqlite3* db, std::vector<JournalBatch>& batches) {
    // The marks that the start that applied a journal left in the file (Journal::markApplied):
    // the identities of that journal's batches, and the rows their inserts made.
    std::set<std::string> applied;
    std::map<std::string, std::map<int64_t, int64_t>> madeBy;  // batch -> number in the journal -> row id
    if (db) {
        // Follows the last reading and must end as SQLITE_DONE. Anything else returns false before
        // the batches are touched: joining them without knowing which were applied would give
        // those a new identity and let the next start apply them a second time.
        int rc = SQLITE_ERROR;
        {
            // Asks first whether the table exists, so that a file that never had a journal is told
            // from one that cannot be read. Selecting from a missing table would fail just like a
            // read error.
            Statement marked(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'AppliedJournal'");
            rc = marked.step();
            if (rc == SQLITE_ROW && sqlite3_column_int64(marked.get(), 0) == 0) {
                rc = SQLITE_DONE;  // no journal was ever applied to this file
            } else if (rc == SQLITE_ROW) {
                Statement ids(db, "SELECT id FROM \"AppliedJournal\"");
                while ((rc = ids.step()) == SQLITE_ROW) {
                    const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(ids.get(), 0));
                    if (id) applied.insert(id);
                }
            }
        }
        for (const auto& batch : batches) {
            if (rc != SQLITE_DONE || !applied.count(batch.id)) continue;
            const DBValues id{batch.id};  // bound as it is: alive as long as the statement
            Statement rows(db, "SELECT key, rowid FROM \"AppliedJournalRow\" WHERE journal = ?", id);
            auto& made = madeBy[batch.id];
            while ((rc = rows.step()) == SQLITE_ROW)
                made[sqlite3_column_int64(rows.get(), 0)] = sqlite3_column_int64(rows.get(), 1);
        }
        if (rc != SQLITE_DONE) return false;
    }
    std::map<int64_t, int64_t> made;  // the provisional id of an insert applied -> its row
    JournalBatch joined;
    // A new identity, so that no mark of an old batch can be taken for a mark of the joined one.
    joined.id = newBatchId();
    for (auto& batch : batches) {
        if (applied.count(batch.id)) {
            const auto& rows = madeBy[batch.id];
            for (const auto& w : batch.writes) {
                if (w.op != JournalWrite::Op::Insert) continue;
                // Ties the id this run gave the insert to the row it really made. If an applied
                // batch inserted provisional row -9 and the marks say it became row 41, a later
                // batch's update of -9 is changed below to one of 41.
                if (auto it = rows.find(w.fileKey); it != rows.end()) made[w.key] = it->second;
            }
            continue;
        }
        for (auto& w : batch.writes) {
            // A row of a batch left out: by its row id (a row it made that is not known is
            // not named: it was never made, or is gone).
            for (int64_t& rowid : w.rows) {
                if (auto it = made.find(rowid); rowid < 0 && it != made.end()) rowid = it->second;
            }
            joined.writes.push_back(std::move(w));
        }
    }
    batches.clear();
    // If all batches had been applied, nothing is left and the list stays empty.
    if (!joined.writes.empty()) batches.push_back(std::move(joined));
    return true;
}

// Builds an object from the row's values and lets the table describe it, for the notice of a loss.
// An empty text means a row that has no name to tell, which JournalLoss::add() turns into
// `others`. No value at all makes keep() count the write but add nothing to the notice.
std::optional<std::string> describeRow(const PendingWrite& write) {
    if (!write.info || !write.info->describe || !write.info->make) return "";
    if (write.op != PendingWrite::Op::Insert && write.op != PendingWrite::Op::Upsert) return "";
    const DBTableInfo& info = *write.info;
    if (write.row.size() != info.columns.size()) return "";
    std::shared_ptr<BaseObject> object = info.make();
    for (size_t i = 0; i < info.columns.size(); ++i) {
        DBValue value = write.row[i];
        info.columns[i].set(*object, value);
    }
    return info.describe(*object);
}

// ---- the texts -----------------------------------------------------------------------

namespace {
const char* const kLostMoreText = "……以及其他未能保存的改动";
constexpr size_t kNamedInNotice = 5;
}  // namespace

// `named` heads a list of names and `unnamed` stands alone when there are none. Of seven names,
// five are shown and the closing line stands for the other two; `others` brings that line as well.
std::string lostText(const JournalLoss& lost, const char* named, const char* unnamed) {
    if (lost.named.empty()) return unnamed;
    std::string text = named;
    for (size_t i = 0; i < lost.named.size() && i < kNamedInNotice; ++i) text += "\n" + lost.named[i];
    if (lost.others || lost.named.size() > kNamedInNotice) text += std::string("\n") + kLostMoreText;
    return text;
}

// The same loss for the log, with all its names in one line: "A, B, and writes of rows without a
// name".
std::string lossNames(const JournalLoss& lost) {
    std::string names;
    for (const auto& name : lost.named) names += (names.empty() ? "" : ", ") + name;
    if (lost.others) names += names.empty() ? "writes of rows without a name" : ", and writes of rows without a name";
    return names.empty() ? "none the user would miss (kept apart by their stores)" : names;
}

namespace {

// Device and inode tell one file from another put in its place under the same name. lstat() looks
// at a link itself, not at what it leads to.
std::optional<std::pair<uint64_t, uint64_t>> identityOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

// Set by failWritesForTesting(); while it is true, keep() behaves as if no journal could be
// written.
std::atomic<bool> g_writesFail{false};

}  // namespace

// ---- the journal's file --------------------------------------------------------------

bool Journal::present() const { return identityOf(file()).has_value(); }

kit::files::Result<Journal::Read> Journal::read() const {
    const std::string path = file();
    // Taken before the reading. If another file takes the name in between, the identity is that of
    // the earlier one and removeIfRead() leaves the newcomer alone; taken afterwards, a journal
    // nobody had read could be removed.
    const auto id = identityOf(path);
    auto text = kit::files::readRegularFile(path, kMaxJournalBytes);
    if (!text) return text.failure();
    std::string why;
    auto parsed = parseJournal(*text, why);
    if (!parsed) return kit::files::Failure{kit::files::Failure::Kind::Damaged, 0, why};
    Read read;
    read.contents = std::move(*parsed);
    read.bytes = text->size();
    if (id) {
        read.device = id->first;
        read.inode = id->second;
    }
    return read;
}

kit::files::Result<kit::files::SetAside> Journal::setAside() const {
    return kit::files::setAside(file(), kit::files::AsideKind::Damaged);
}

// A journal written since the reading is another file under the same name and stays, as its writes
// have not been seen by whoever read the old one.
void Journal::removeIfRead(const Read& read) const {
    const auto now = identityOf(file());
    if (now && now->first == read.device && now->second == read.inode) kit::files::removeFile(file());
}

void Journal::failWritesForTesting(bool writeFails) { g_writesFail = writeFails; }

// ---- the marks in the database -------------------------------------------------------

bool Journal::createMarks(sqlite3* db) {
    // The second table declares a column called rowid, so in queries on it that name means the
    // stored number of the row an insert made, not SQLite's own row id. IF NOT EXISTS lets this
    // run on a file that already has the marks.
    return sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS \"AppliedJournal\" (id TEXT PRIMARY KEY, appliedAt INTEGER)",
                        nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_exec(db,
                        "CREATE TABLE IF NOT EXISTS \"AppliedJournalRow\" (journal TEXT, key INTEGER, rowid INTEGER,"
                        " PRIMARY KEY (journal, key))",
                        nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Nothing, as opposed to false, means that the marks could not be read. A caller must not take
// that for "not applied", or the batch could be applied twice.
std::optional<bool> Journal::isApplied(sqlite3* db, const std::string& batch) {
    const DBValues id{batch};
    Statement q(db, "SELECT count(*) FROM \"AppliedJournal\" WHERE id = ?", id);
    if (q.step() != SQLITE_ROW) return std::nullopt;
    return sqlite3_column_int64(q.get(), 0) > 0;
}

// Adds to `rows` and does not empty it first. The keys are the negative numbers of the journal,
// the values the row ids those inserts got in the file.
bool Journal::rowsMade(sqlite3* db, const std::string& batch, std::map<int64_t, int64_t>& rows) {
    const DBValues id{batch};
    Statement q(db, "SELECT key, rowid FROM \"AppliedJournalRow\" WHERE journal = ?", id);
    if (!q) return false;
    while (q.step() == SQLITE_ROW) rows[sqlite3_column_int64(q.get(), 0)] = sqlite3_column_int64(q.get(), 1);
    return true;
}

// Notes the row an insert of the journal made, so that later batches naming it by its number can
// be led to the real row. A second mark for the same key replaces the first. The values have a
// name because the batch's text is bound without a copy.
bool Journal::markRow(sqlite3* db, const std::string& batch, int64_t key, int64_t rowid) {
    const DBValues values{batch, key, rowid};
    Statement row(db, "INSERT OR REPLACE INTO \"AppliedJournalRow\" (journal, key, rowid) VALUES (?, ?, ?)", values);
    return row && row.step() == SQLITE_DONE;
}

bool Journal::markApplied(sqlite3* db, const std::set<std::string>& ids) {
    // The marks: those of this journal's batches, the only ones a later journal can hold
    // again (one that keeps this journal's batches when it was not removed).
    std::vector<std::string> stale;
    {
        // Read to the end, and the statement closed with this block, before anything is deleted:
        // which rows a SELECT still returns is not certain when its table changes under it.
        Statement q(db, "SELECT id FROM \"AppliedJournal\"");
        if (!q) return false;
        while (q.step() == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
            if (!text || !ids.count(text)) stale.emplace_back(text ? text : "");
        }
    }
    for (const auto& old : stale) {
        const DBValues id{old};
        // Both tables go together, since rows of a batch no longer marked would never be asked
        // for. A failure at any step answers false and leaves the rest undone.
        Statement mark(db, "DELETE FROM \"AppliedJournal\" WHERE id = ?", id);
        if (!mark || mark.step() != SQLITE_DONE) return false;
        Statement rows(db, "DELETE FROM \"AppliedJournalRow\" WHERE journal = ?", id);
        if (!rows || rows.step() != SQLITE_DONE) return false;
    }
    for (const auto& id : ids) {
        const DBValues mark{id, kit::Clock::nowSeconds()};
        // OR IGNORE: a batch already marked keeps the time it was first applied.
        Statement add(db, "INSERT OR IGNORE INTO \"AppliedJournal\" (id, appliedAt) VALUES (?, ?)", mark);
        if (!add || add.step() != SQLITE_DONE) return false;
    }
    return true;
}

// ---- the room for the notice of a loss -----------------------------------------------

namespace {

// What stands where the room is.
enum class RoomIs {
    Ours,      // a regular file of the user's with one name: read and written in place
    Shared,    // a regular file with other names, or of another user: neither read nor written
    Missing,   // nothing
    Blocked,   // a link, a folder, a pipe, a file that holds no room...: left as it is
    NoFolder,  // its folder cannot be had
};

// Opens the room in its folder as held (a link swapped in for the folder cannot take it
// elsewhere), never through a link nor waiting on a pipe: its descriptor when it is the
// application's alone, else -1, with what stands there in `is`.
int openRoom(const std::string& path, RoomIs& is) {
    is = RoomIs::NoFolder;
    const std::filesystem::path at(path);
    const auto folder = kit::files::HeldFolder::open(at.parent_path().string());
    if (!folder) return -1;
    is = RoomIs::Blocked;
    const int fd = ::open(folder->pathOf(at.filename().string()).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) is = RoomIs::Missing;
        return -1;
    }
    struct stat st {};
    // Asked of the open descriptor, so the answer is about the very file that will be written. A
    // second name matters because the room is written in place, which would change the file under
    // its other name as well.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid()) {
        // When fstat() fails, the mode is still zero and counts as no regular file, so the room
        // stays Blocked.
        if (S_ISREG(st.st_mode)) is = RoomIs::Shared;
        ::close(fd);
        return -1;
    }
    // A room holds zeros, or a notice (JSON) from its start: a file of other content put
    // there under that name alone is not one, and stays.
    char first = 0;
    // An empty file gives no byte to read and passes as a room; reserveNoticeRoom() then brings it
    // to its size.
    if (::pread(fd, &first, 1, 0) == 1 && first != '\0' && first != '{') {
        ::close(fd);
        return -1;
    }
    is = RoomIs::Ours;
    return fd;
}

// Writes from the start of the file, going on after a short write, and counts as done only once
// fsync() has succeeded. It does not shorten the file: bytes past the text stay, which is why
// keepNotice() fills up with zeros.
bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return ::fsync(fd) == 0;
}

// The notice in the room: its text up to the first NUL (nothing: none).
std::optional<std::string> readRoom(int fd) {
    std::string bytes(Journal::kNoticeBytes, '\0');
    const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
    if (n <= 0) return std::nullopt;
    bytes.resize(static_cast<size_t>(n));
    // Without a NUL, find() gives npos, the largest value, and min() keeps the whole text.
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

// Always gives a loss, never nothing: text in the room means that something was lost, even if it
// can no longer be read. Broken JSON, a missing "others" or an empty list all end as `others`. The
// names go through add(), which holds them to the limits.
std::optional<JournalLoss> lossFrom(const std::string& text) {
    JournalLoss lost;
    auto doc = kit::parseJson(text, 4);
    const json* named = doc && doc->is_object() ? kit::member(*doc, "named") : nullptr;
    if (!named || !named->is_array()) {
        lost.others = true;  // a notice cut short: a loss without names
        return lost;
    }
    for (const auto& name : *named)
        if (name.is_string()) lost.add(name.get<std::string>());
    const json* others = kit::member(*doc, "others");
    lost.others = lost.others || !others || !others->is_boolean() || others->get<bool>();
    if (lost.empty()) lost.others = true;
    return lost;
}

}  // namespace

// To be called while the disk still has space: keepNotice() writes in place and makes no room
// itself. A notice already waiting in a room of the application's own is left as it is.
Journal::Room Journal::reserveNoticeRoom() const {
    RoomIs is;
    const int fd = openRoom(noticeFile(), is);
    if (fd >= 0) {
        // The application's alone: allocated in place. On a full disk the room stands as
        // it is, used when whole.
        struct stat st {};
        // posix_fallocate() reserves the blocks without changing the bytes that are there, so a
        // later write in place needs no new space. If it fails, a file that already has its full
        // length is still accepted.
        const bool ok = ::posix_fallocate(fd, 0, static_cast<off_t>(kNoticeBytes)) == 0 ||
                        (::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= kNoticeBytes);
        ::close(fd);
        return ok ? Room::Kept : Room::NoSpace;
    }
    if (is == RoomIs::Blocked) return Room::Blocked;
    if (is == RoomIs::NoFolder) return Room::NoSpace;
    // None, or a file that is not the application's alone: a fresh room, written whole
    // beside and renamed over the name (the other names of a file there keep it).
    if (is == RoomIs::Shared)
        kit::log::format("%s is not the application's alone (it has other names, or another owner): a room of its own "
                         "takes its name",
                         noticeFile().c_str());
    kit::files::removeStaleTemporaries(noticeFile());
    // Zeros stand for no notice, as readRoom() stops at the first NUL.
    if (kit::files::writeFileAtomic(noticeFile(), std::string(kNoticeBytes, '\0')))
        return Room::Kept;
    // No room for a fresh one: a file there that is not the application's alone stays,
    // and blocks the room.
    return is == RoomIs::Shared ? Room::Blocked : Room::NoSpace;
}

// Gives the notice once: it is wiped as it is read, and a second call finds nothing. Without a
// room that can be opened, or without text in it, the answer is nothing.
std::optional<JournalLoss> Journal::takeNotice() const {
    RoomIs is;
    const int fd = openRoom(noticeFile(), is);
    if (fd < 0) {
        if (is == RoomIs::Shared)
            kit::log::format("%s is not the application's alone: it is not read as a notice", noticeFile().c_str());
        return std::nullopt;
    }
    std::optional<JournalLoss> lost;
    if (auto text = readRoom(fd)) {
        lost = lossFrom(*text);
        // Zeros over the length of the notice and no truncation, so the file keeps the size that
        // keepNotice() asks for.
        writeAll(fd, std::string(text->size(), '\0'));  // the room stays for the next
    }
    ::close(fd);
    return lost;
}

// Adds to a notice not yet told instead of replacing it. False means that the room is missing, not
// the application's alone or too small, or that writing failed.
bool Journal::keepNotice(const JournalLoss& loss) const {
    RoomIs is;
    const int fd = openRoom(noticeFile(), is);
    if (fd < 0) return false;
    JournalLoss lost;
    // lossFrom() gives a value on each of its paths, so it can be used without a test.
    if (auto text = readRoom(fd)) lost = *lossFrom(*text);
    lost.add(loss);
    json named = json::array();
    for (const auto& name : lost.named) named.push_back(name);
    std::string text = json{{"named", std::move(named)}, {"others", lost.others}}.dump();
    // kMaxLostNamed names of kMaxLostNameBytes fit the room, escaped or not.
    if (text.size() >= kNoticeBytes) text = json{{"named", json::array()}, {"others", true}}.dump();
    struct stat st {};
    const bool roomy = ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= kNoticeBytes;
    // Over the room allocated, to its end: the bytes after the notice are zeros.
    const bool ok = roomy && writeAll(fd, text + std::string(kNoticeBytes - text.size(), '\0'));
    ::close(fd);
    return ok;
}

// ---- keeping the writes left at the end ----------------------------------------------

Journal::Kept Journal::keep(std::vector<JournalBatch> earlier, const JournalLoss& earlierLost, bool taken,
                            std::vector<PendingWrite>& writes, const std::map<int64_t, int64_t>& made, WaitCause cause,
                            const std::function<void(std::string_view)>& step, bool trial) const {
    const std::string& path = path_;
    const std::string kept = file();
    // Refuses the empty text by which journalText() says "too large". A trial goes through the
    // same limits and the same writing but leaves the journal itself untouched.
    const auto write = [&](const std::string& text) {
        if (text.empty() || g_writesFail.load()) return false;
        if (!trial) return kit::files::writeFileAtomic(kept, text).has_value();
        // As much written beside, and gone again.
        const std::string beside = kept + ".trial";
        const bool ok = kit::files::writeFileAtomic(beside, text).has_value();
        kit::files::removeFile(beside);
        return ok;
    };
    // A connection of its own to the database file, opened read-write (the mapper's may be
    // gone by now), for what the end reads of it (which batches were applied, the rows the
    // writes change); it writes nothing, and waits briefly: the application ends, and
    // another process holds the lock. Opened through its folder held, as the mapper's
    // connections are (HeldDatabase).
    HeldDatabase file;
    // Null in two cases that must be kept apart. With no database file nothing can have been
    // applied, and the earlier batches may all be joined; with a file that cannot be opened that
    // is not known, and `unopenable` forbids joining them.
    sqlite3* db = nullptr;
    bool unopenable = false;
    if (::access(path.c_str(), F_OK) == 0) {
        if (!file.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW)) {
            unopenable = true;
        } else {
            db = file.get();
            sqlite3_busy_timeout(db, 50);
        }
    }

    Kept result;
    // This run's writes lost, and why (the first reason).
    JournalLoss& lost = result.lost;
    std::vector<bool> gone(writes.size(), false);
    size_t& lostWrites = result.lostWrites;
    size_t partial = 0;
    const char* why = nullptr;
    // One queued update can become several writes of the journal, and several of those may be
    // dropped. `gone` makes it count, and be named, once.
    const auto lose = [&](size_t i, const char* reason) {
        if (gone[i]) return;
        gone[i] = true;
        ++lostWrites;
        if (auto name = describeRow(writes[i])) lost.add(*name);
        if (!why) why = reason;
    };
    // Room for this run's batch.
    std::vector<JournalBatch>& batches = earlier;
    const size_t before = batches.size();
    const bool full = !writes.empty() && before >= kMaxJournalBatches;
    // If there is no room, the earlier batches stay as they were and this run's writes are the
    // ones lost. Nothing is joined when this run has nothing to add.
    const bool room = !full || (!unopenable && makeRoom(db, batches));
    if (full && room && !trial)
        kit::log::format("the journal of %s held %zu batches: those made already left out, the others joined into %zu",
                     path.c_str(), before, batches.size());
    RowsToCome rows(db, made);
    size_t operations = 0, stored = 0;
    for (const auto& batch : batches) {
        for (const auto& w : batch.writes) {
            // In their order, before anything of this run is converted: its conditions must see
            // the rows as the earlier batches will leave them. Those batches also use up part of
            // the budget.
            rows.apply(w);
            operations += rowOperations(w);
            stored += storedBytes(w);
        }
    }
    JournalBatch mine;
    mine.id = newBatchId();
    const std::string myId = mine.id;
    // Runs parallel to mine.writes, and must be shortened together with it.
    std::vector<size_t> from;  // the write of this run each of mine comes from
    for (size_t i = 0; i < writes.size(); ++i) {
        if (!room) {
            lose(i, "the file's marks could not be read to make room for them in the journal");
            continue;
        }
        std::vector<JournalWrite> data;
        if (!rows.convert(writes[i], data)) ++partial;
        for (auto& one : data) {
            // Within the journal's budget (what the next start reads).
            const size_t more = rowOperations(one), bytes = storedBytes(one);
            // The limits parseJournal() checks; a journal beyond them would be refused as a whole
            // at the next start. A write that does not fit is lost alone, and a smaller one after
            // it may still go in.
            if (operations + more > kMaxJournalRows || stored + bytes > kMaxJournalStored) {
                lose(i, "past the journal's budget");
                continue;
            }
            operations += more;
            stored += bytes;
            mine.writes.push_back(std::move(one));
            from.push_back(i);
        }
    }
    const bool mineThere = !mine.writes.empty();
    JournalContents journal;
    journal.cause = cause;
    journal.batches = std::move(batches);
    if (mineThere) journal.batches.push_back(std::move(mine));
    // Put together anew each time, because each write given up can add a name to the notice, which
    // is itself part of the text.
    const auto textOf = [&] {
        journal.lost = earlierLost;
        journal.lost.add(lost);
        return journalText(journal);
    };
    // This run's batch, while it is there (the last one).
    const auto mineLeft = [&] {
        // Checked by identity, since the last batch may be one of the earlier journal once this
        // run's has been taken out.
        return !journal.batches.empty() && journal.batches.back().id == myId && !journal.batches.back().writes.empty();
    };
    std::string text = textOf();
    while (text.empty() && mineLeft()) {
        // Past its size: the last writes of this run go.
        auto& last = journal.batches.back().writes;
        // An eighth at a time but at least one: 80 writes lose 10, five lose one. Each round makes
        // the list shorter, so the loop comes to an end.
        const size_t cut = std::max<size_t>(1, last.size() / 8);
        // Before the lists are cut, as from[k] is still needed to name the queued write behind
        // each entry.
        for (size_t k = last.size() - cut; k < last.size(); ++k) lose(from[k], "past the journal's size");
        last.resize(last.size() - cut);
        from.resize(last.size());
        if (last.empty()) journal.batches.pop_back();
        text = textOf();
    }
    // Nothing to keep and nothing to tell. The old file goes only if its content was taken over by
    // the caller, and never in a trial.
    if (journal.batches.empty() && journal.lost.empty()) {
        if (taken && !trial) kit::files::removeFile(kept);  // a notice told, and nothing else
        return result;
    }
    bool written = write(text);
    // Settled after the first attempt: the second one writes a journal without this run's batch.
    const bool mineWritten = written && mineLeft();
    if (!written && mineLeft()) {
        // The journal of this run's writes cannot be written: they are lost. What the
        // file held before, and the notice, are smaller.
        for (size_t i : from) lose(i, "the journal could not be written");
        // The writes are given up first, so that the text made next already tells of them.
        journal.batches.pop_back();
        text = textOf();
        written = write(text);
    }
    // A trial ends here, with the losses it foresaw in the result: no log, no notice in the room,
    // no call of `step`.
    if (trial) return result;
    if (!written) {
        kit::log::format("%s could not be written (what it held before stays as it was)", kept.c_str());
        // The notice goes into the room kept for it, which the next start reads.
        if (!lost.empty()) {
            // Just this run's losses: the earlier ones still stand in the journal file, which was
            // not replaced.
            result.noticeKept = keepNotice(lost);
            if (!result.noticeKept)
                kit::log::format("the notice of what was lost could not be kept in %s either",
                             noticeFile().c_str());
        }
    }
    if (partial)
        kit::log::format("%zu queued write(s) for %s could not be kept whole: the rows of the file they change "
                     "could not be read, only the rows queued in this run",
                     partial, path.c_str());
    if (lostWrites) {
        kit::log::format("%s was not written (locked, or no room); %zu write(s) queued for it could not be kept (%s) and are lost: %s",
                     path.c_str(), lostWrites, why, lossNames(lost).c_str());
    }
    if (mineWritten) {
        kit::log::format("%s was not written (locked, or no room); the %swrites queued for it kept in %s for the next start",
                     path.c_str(), lostWrites ? "other " : "", kept.c_str());
    }
    // Not called when nothing could be written, nor when there was nothing to keep.
    if (written && step) step("kept");
    return result;
}

}  // namespace store
