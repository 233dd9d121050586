#pragma once
// The writes of the mapper that wait for a locked database file (DBHelper.h), and the
// journal in which those still waiting when the application ends are kept for the next
// start: "quvela.db.pending" beside the file.
//
// A write is kept as what it does, never as code: an insert of a row, an update or a
// delete by a WHERE template, or an insert-or-update, each naming its table, with the
// values of its parameters. A row inserted while the file was locked has no row id
// yet; it answers to a provisional one (negative, unique in the process), which later
// writes of the same run may name and which is resolved when the insert is made.
//
// The journal is a file of the data root and is read like outside input: its size and
// the number of its writes are bounded, table and column names must be plain names, and
// a WHERE or SET template may hold nothing but the table's own columns, placeholders,
// whole numbers, comparisons, arithmetic, "and", "or", "not", "is", "null", commas and
// brackets. A journal
// that fails any of this is refused whole.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/DBHelper.h"

namespace store {

struct PendingWrite {
    enum class Op { Insert, Update, Remove, Upsert, Journal };
    Op op = Op::Insert;
    std::string path;                           // the database file it is for
    std::shared_ptr<const DBTableInfo> info;    // its table (for Journal: none)
    bool rebuilt = false;                       // info was read from a journal, not the program's own
    DBValues row;                               // Insert, Upsert: a value per column of info, in order
    std::string setText;                        // Update; Upsert (empty: a row found stays as it is)
    DBValues setValues;
    std::string whereText;                      // Update, Remove, Upsert
    DBValues whereValues;
    int64_t key = 0;                            // Insert, Upsert: the provisional row id of the row made
    int rowidAt = -1;                           // index in whereValues of a provisional row id, or -1
    std::function<void(bool made)> then;        // runs once it is made (or given up); not journaled
    // Journal: the writes an earlier run left, made as one transaction with its mark.
    std::vector<PendingWrite> writes;
    std::string journalId;
    bool foundMark = false;                     // Journal: found made already (only its file was left)
};

// Budgets of a journal.
inline constexpr size_t kMaxJournalBytes = 64u << 20;
inline constexpr size_t kMaxJournalWrites = 200000;
inline constexpr size_t kMaxClauseBytes = 4096;

// A new provisional row id: negative, never the same twice in the process.
int64_t newProvisionalRowid();

// The table of the mapper named `name`, when the program made its mapper.
std::shared_ptr<const DBTableInfo> registeredTable(const std::string& name);
void registerTable(const std::shared_ptr<const DBTableInfo>& info);

// Whether `text` is a WHERE or SET template of the kinds above over `columns` (and
// rowid); `marks` receives the number of its placeholders.
bool safeClause(std::string_view text, const std::set<std::string>& columns, size_t& marks);

// Whether the next start would read `write` back from a journal (its table and
// templates are of the kinds above).
bool journalable(const PendingWrite& write);

// The journal of `writes` (Journal writes are written as the writes they hold) under the
// identity `id`. Empty when the text would pass kMaxJournalBytes.
std::string journalText(const std::vector<const PendingWrite*>& writes, const std::string& id);

struct Journal {
    std::string id;
    std::vector<PendingWrite> writes;
};
// Reads a journal: nullopt, with the reason in `why`, when it is not one the program
// would have written. Its provisional row ids are replaced by fresh ones.
std::optional<Journal> parseJournal(std::string_view text, std::string& why);

}  // namespace store
