#include "wallet/KeptPayments.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "UtilHelper/Other/Digests.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The serial queue of the application context on which the files are read and written.
struct KeptPaymentsQueue {
    std::shared_ptr<kit::dispatch::Queue> queue = kit::dispatch::serial("wallet.keptPayments");
};
kit::dispatch::Queue& keptQueue() { return *kit::AppContext::current().get<KeptPaymentsQueue>().queue; }

// Runs `work` on the queue; the main loop counts it as work under way until what it
// posts back is there.
void onQueue(const char* what, std::function<void()> work) {
    auto activity = kit::RunLoop::main().beginActivity(what);
    keptQueue().async([activity, work = std::move(work)]() mutable {
        work();
        activity.reset();  // after what it posted
    });
}

bool boundedText(const json& value) {
    return value.is_string() && !value.get_ref<const std::string&>().empty() &&
           value.get_ref<const std::string&>().size() <= KeptPayments::kMaxTextBytes;
}

// One payment of a file, when every value is of its kind and within its bounds.
std::optional<KeptPayment> paymentOf(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const json* id = kit::member(entry, "id");
    const json* handedAt = kit::member(entry, "handedAt");
    const json* kind = kit::member(entry, "kind");
    const json* amount = kit::member(entry, "amount");
    const json* before = kit::member(entry, "before");
    if (!id || !boundedText(*id) || !handedAt || !handedAt->is_number() || !kind || !kind->is_string() ||
        !amount || !amount->is_number_integer() || !before || !before->is_array() ||
        before->size() > KeptPayments::kMaxBefore)
        return std::nullopt;
    KeptPayment p;
    p.id = id->get<std::string>();
    p.handedAt = handedAt->get<double>();
    p.kind = kind->get<std::string>();
    p.amount = amount->get<int64_t>();
    if ((p.kind != "coins" && p.kind != "vip") || p.amount <= 0 || !std::isfinite(p.handedAt)) return std::nullopt;
    for (const auto& credit : *before) {
        if (!boundedText(credit)) return std::nullopt;
        p.before.push_back(credit.get<std::string>());
    }
    if (const json* paidAt = kit::member(entry, "paidAt"); paidAt && !paidAt->is_null()) {
        if (!paidAt->is_number() || !std::isfinite(paidAt->get<double>())) return std::nullopt;
        p.paidAt = paidAt->get<double>();
    }
    if (const json* told = kit::member(entry, "processingTold"); told && !told->is_null()) {
        if (!told->is_boolean()) return std::nullopt;
        p.processingTold = told->get<bool>();
    }
    return p;
}

using kit::files::Failure;
using kit::files::Result;

// What stands at the file of an account, as read.
struct FileRead {
    std::vector<KeptPayment> payments;
    // Why nothing may be written over it: its folder cannot be had, or it is there and
    // cannot be read for a passing cause (it stays as it is).
    std::optional<Failure> unreadable;
    // The file itself, when it cannot be read back and could not be set aside: told from
    // where it stands.
    std::optional<kit::files::AsideEntry> unreadInPlace;
    std::vector<kit::files::AsideEntry> unread;  // what is not yet told, when asked
};

// What stands at `path` cannot be read back (`why`): it is set aside, as it is, until the
// user is told (kit::files::setAside, "<file>.unread-n<number>"). False when it could not
// be moved: then it is told from where it stands.
bool setAside(const std::string& path, const std::string& why) {
    const auto aside = kit::files::setAside(path, kit::files::AsideKind::Unread);
    if (!aside) {
        kit::log::format("the payments kept past a quit in %s cannot be read back (%s), nor set aside (%s): the user "
                         "is told that a payment's result could not be read, from the file where it stands",
                         path.c_str(), why.c_str(), std::strerror(aside.failure().error));
        return false;
    }
    kit::log::format("the payments kept past a quit in %s cannot be read back (%s): set aside as %s, the user is "
                     "told that a payment's result could not be read",
                     path.c_str(), why.c_str(), aside->name.c_str());
    return true;
}

// A link stood at the folder of `path`, leading to `target`: the payments kept behind it
// are not read, and a note set aside for `path` says so until the user is told.
void noteHiddenByLink(const std::string& path, const std::string& target) {
    const std::string folder = fs::path(path).parent_path().string();
    const std::string note = path + ".link";  // written whole, then set aside under its name
    Result<> noted = kit::files::writeFileAtomic(note, "a symbolic link to " + target + " stood at " + folder);
    if (noted) {
        const auto aside =
            kit::files::setAside(path, kit::files::AsideKind::Unread, fs::path(note).filename().string());
        if (!aside) {
            noted = Failure{aside.failure().kind, aside.failure().error, "the note " + note + " could not be set aside"};
            kit::files::removeFile(note);
        }
    }
    if (!noted) {
        kit::log::format("the payments kept past a quit behind the link %s (to %s) are not read, and the user cannot "
                         "be told: %s",
                         folder.c_str(), target.c_str(), noted.failure().describe().c_str());
        return;
    }
    kit::log::format("the payments kept past a quit behind the link %s (to %s) are not read: the user is told that "
                     "a payment's result could not be read",
                     folder.c_str(), target.c_str());
}

// The file as `payments` say: written whole, or removed when none is left; why not, if so
// (said in the log).
Result<> writeKept(const std::string& path, const std::string& account, const std::vector<KeptPayment>& payments) {
    Result<> written;
    if (payments.empty()) {
        if (!kit::files::removeFile(path)) written = Failure{Failure::Kind::Other, 0, path + " could not be removed"};
    } else {
        written = kit::files::writeFileAtomic(path, KeptPayments::text(payments, account));
    }
    if (!written)
        kit::log::format("the payments kept past a quit could not be written to %s: %s", path.c_str(),
                         written.failure().describe().c_str());
    return written;
}

// The payments of the file (`withUnread`: and what is set aside beside it, not yet told).
// Its folder is held first, never read through a link; what cannot be read back is set
// aside, and what was not taken goes from the file.
FileRead readKept(const std::string& path, const std::string& account, bool withUnread = false) {
    FileRead out;
    const fs::path file(path);
    const std::string folder = file.parent_path().string(), name = file.filename().string();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 && errno == ENOENT) return out;  // nothing kept yet
    std::error_code ec;
    const std::string linkTo = S_ISLNK(st.st_mode) ? fs::read_symlink(folder, ec).string() : std::string();
    const auto held = kit::files::HeldFolder::open(folder);  // a link there replaced by a folder
    if (!held) {
        const Failure& failure = held.failure();
        out.unreadable = Failure{failure.kind, failure.error, folder + " cannot be had as a folder of the application's"};
        kit::log::format("the payments kept past a quit cannot be read: %s", out.unreadable->describe().c_str());
        return out;
    }
    if (S_ISLNK(st.st_mode)) noteHiddenByLink(path, linkTo);
    kit::files::removeStaleTemporaries(path);  // what a killed write left
    const auto text = kit::files::readRegularFile(held->pathOf(name), KeptPayments::kMaxFileBytes);
    // What cannot be read back as the application wrote it, as against what cannot be read
    // now for a cause of the system (no descriptor left ...), which may pass.
    using Kind = Failure::Kind;
    const auto cannotBeReadBack = [](const Failure& failure) {
        return failure.kind == Kind::Link || failure.kind == Kind::NotAFile || failure.kind == Kind::TooLarge;
    };
    if (text) {
        auto parsed = KeptPayments::parse(*text, account);
        if (parsed.damage && !setAside(path, *parsed.damage)) {
            out.unreadable = Failure{Kind::Damaged, 0, path + " cannot be read back (" + *parsed.damage + ") nor set aside"};
            out.unreadInPlace = kit::files::asideEntryAt(path);
        } else if (parsed.damage || KeptPayments::text(parsed.payments, account) != *text) {
            writeKept(path, account, parsed.payments);
        }
        out.payments = std::move(parsed.payments);
    } else if (const Failure& failure = text.failure(); failure.kind == Kind::Gone) {
        // nothing kept
    } else if (!cannotBeReadBack(failure)) {
        out.unreadable = Failure{failure.kind, failure.error, path + " could not be read"};
        kit::log::format("the payments kept past a quit cannot be read now: %s", out.unreadable->describe().c_str());
    } else if (!setAside(path, failure.describe())) {
        out.unreadable = Failure{failure.kind, 0, path + " cannot be read back (" + failure.describe() + ") nor set aside"};
        out.unreadInPlace = kit::files::asideEntryAt(path);
    }
    if (withUnread) {
        // Found by their names, however many other files the folder holds.
        if (out.unreadInPlace) out.unread.push_back(*out.unreadInPlace);
        for (auto& entry : kit::files::setAsideOf(path, kit::files::AsideKind::Unread, KeptPayments::kMaxUnread))
            if (out.unread.size() < KeptPayments::kMaxUnread) out.unread.push_back(std::move(entry));
    }
    return out;
}

void onMain(std::function<void()> done) {
    if (done) kit::dispatch::main().async(std::move(done));
}

}  // namespace

std::string KeptPayments::fileOf(const std::string& account) {
    return kit::files::libraryPath() + "/wallet/" + NSString_Hash::md5String(account) + ".json";
}

KeptPayments::Parsed KeptPayments::parse(const std::string& text, const std::string& account) {
    Parsed out;
    auto root = kit::parseJson(text);
    if (!root || !root->is_object()) {
        out.damage = "not JSON within its depth";
        return out;
    }
    const json* owner = kit::member(*root, "account");
    const json* list = kit::member(*root, "payments");
    if (!owner || !owner->is_string() || owner->get<std::string>() != account || !list || !list->is_array()) {
        out.damage = "not the payments of its account";
        return out;
    }
    for (const auto& entry : *list) {
        if (out.payments.size() == kMaxPayments) {
            out.damage = "more payments than are kept";
            break;
        }
        auto p = paymentOf(entry);
        if (!p) {
            out.damage = "a payment of no kind or out of its bounds";
            continue;
        }
        const bool seen = std::any_of(out.payments.begin(), out.payments.end(),
                                      [&](const KeptPayment& o) { return o.id == p->id; });
        if (!seen) out.payments.push_back(std::move(*p));
    }
    return out;
}

std::string KeptPayments::text(const std::vector<KeptPayment>& payments, const std::string& account) {
    json list = json::array();
    for (const auto& p : payments) {
        json entry = {{"id", p.id},         {"handedAt", p.handedAt}, {"kind", p.kind},
                      {"amount", p.amount}, {"before", p.before},     {"processingTold", p.processingTold}};
        if (p.paidAt) entry["paidAt"] = *p.paidAt;
        list.push_back(std::move(entry));
    }
    return json{{"account", account}, {"payments", std::move(list)}}.dump();
}

void KeptPayments::load(const std::string& account, std::function<void(Loaded)> done) {
    onQueue("the kept payments read", [account, done = std::move(done)]() mutable {
        auto read = readKept(fileOf(account), account, true);
        Loaded loaded{std::move(read.payments), std::move(read.unread)};
        onMain([done = std::move(done), loaded = std::move(loaded)]() mutable {
            if (done) done(std::move(loaded));
        });
    });
}

void KeptPayments::keep(const std::string& account, const KeptPayment& payment,
                        std::function<void(Result<>)> done) {
    onQueue("a payment kept", [account, payment, done = std::move(done)]() mutable {
        const std::string path = fileOf(account);
        auto read = readKept(path, account);
        Result<> written = read.unreadable ? Result<>(*read.unreadable) : Result<>();  // nothing is written over it
        if (written) {
            auto& kept = read.payments;
            auto same =
                std::find_if(kept.begin(), kept.end(), [&](const KeptPayment& p) { return p.id == payment.id; });
            if (same != kept.end()) {
                *same = payment;
            } else {
                kept.push_back(payment);
                std::stable_sort(kept.begin(), kept.end(),
                                 [](const KeptPayment& a, const KeptPayment& b) { return a.handedAt < b.handedAt; });
                if (kept.size() > kMaxPayments) kept.erase(kept.begin(), kept.end() - kMaxPayments);
            }
            written = writeKept(path, account, kept);
        }
        if (done) onMain([done = std::move(done), written = std::move(written)] { done(written); });
    });
}

void KeptPayments::forget(const std::string& account, const std::string& id, std::function<void()> done) {
    onQueue("a kept payment forgotten", [account, id, done = std::move(done)]() mutable {
        const std::string path = fileOf(account);
        auto read = readKept(path, account);
        auto& kept = read.payments;
        const size_t before = kept.size();
        kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const KeptPayment& p) { return p.id == id; }),
                   kept.end());
        if (!read.unreadable && kept.size() != before) writeKept(path, account, kept);
        onMain(std::move(done));
    });
}

void KeptPayments::unreadTold(const std::string& account, std::vector<kit::files::AsideEntry> unread) {
    onQueue("the unread payments told", [account, unread = std::move(unread)] {
        const std::string path = fileOf(account);
        const std::string folder = fs::path(path).parent_path().string();
        const std::string name = fs::path(path).filename().string();
        for (const auto& told : unread) {
            // Only what was told: the same file, by its identity, at the name it was listed by.
            if (told.name != name && !told.name.starts_with(name + ".unread-")) continue;
            if (told.name.find('/') != std::string::npos) continue;
            const auto now = kit::files::asideEntryAt(folder + "/" + told.name);
            if (!now || *now != told) continue;
            // Told: set aside as the application's other damaged files are.
            const auto aside = kit::files::setAside(path, kit::files::AsideKind::Damaged, told.name);
            if (aside) {
                kit::log::format("the unread payments of %s/%s are told: kept as %s", folder.c_str(),
                                 told.name.c_str(), aside->name.c_str());
            } else {
                kit::log::format("the unread payments of %s/%s are told, and cannot be set aside (%s): told again at "
                                 "the next start",
                                 folder.c_str(), told.name.c_str(), std::strerror(aside.failure().error));
            }
        }
    });
}
