// The six requests of CBIC_SLPPSOCKET: five bottle2.cgi commands, whose bodies are blocks of
// "Name: value" lines that Post form-encodes as a whole, and the fetchlog.cgi query.
#include <cstring>
#include <string>

#include "client/server/slpp_socket.h"

using namespace dm;

namespace {

const char kBottleScript[] = "bottle2.cgi";
const char kLogScript[] = "fetchlog.cgi";

// A value that would end its line early could add lines of its own to the request (a
// channel name from the server carrying "\r\nLUID: ..."), so such values are refused.
bool FitsOnLine(const char* value) { return value && !std::strpbrk(value, "\r\n"); }

// Copies `value` unchecked, so callers first pass channel names, scripts and IDs through
// FitsOnLine. The text stays raw here because Post form-encodes the finished body.
void AddLine(std::string& body, const char* name, const char* value) {
    body += name;
    body += ": ";
    body += value;
    body += "\r\n";
}

// Query bytes that would change the structure of the query ('&' starting a new field, '='
// '+' '%' '#' and control bytes) are escaped. None of them can be a Shift-JIS trail byte,
// so every other byte, Japanese names included, goes out unchanged.
void AppendQueryValue(std::string& query, const char* value) {
    static const char kHex[] = "0123456789abcdef";
    // The bytes are read as unsigned: where char is signed, a Shift-JIS lead byte such as 0x83
    // would be negative, pass the c < 0x20 test and give a negative index into kHex.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p; ++p) {
        unsigned char c = *p;
        if (c < 0x20 || c == 0x7F || c == '&' || c == '=' || c == '+' || c == '%' || c == '#') {
            // '&' (0x26) becomes "%26": the high four bits pick '2', the low four '6'.
            query += '%';
            query += kHex[c >> 4];
            query += kHex[c & 15];
        } else {
            query += static_cast<char>(c);
        }
    }
}

}  // namespace

// Changes nothing and sends no notice, so a refused request leaves a running exchange and its
// expected reply intact. Detach empties agent_, so a detached object is refused too; hasLuid_ is
// set by Open and reset by CloseAll.
int CBIC_SLPPSOCKET::Refuse(bool needLuid, bool needStream) {
    if (agent_.empty()) return kErrArgument;
    if (needLuid && !hasLuid_) return kErrArgument;
    if (needStream && !StreamOpen()) return kErrState;
    if (HttpOpen()) return kErrState;
    return kOk;
}

// Needs neither a LUID nor the stream, so it can run before Open.
int CBIC_SLPPSOCKET::Request_getNewId() {
    if (int refused = Refuse(false, false)) return refused;
    std::string body;
    AddLine(body, "Command", "getNewId");
    AddLine(body, "Agent", agent_.c_str());
    // Set only after the HttpOpen check: HttpReceiveStep reads both fields when the server closes
    // the connection, so changing them during another exchange would judge its reply by the wrong
    // command.
    replyKind_ = kReplyKeyValue;
    expectedReply_ = "getNewId";
    // kOk means the exchange was started, not that it succeeded: its end is reported through
    // ":HTTP_Disconnect", even from inside Post when the first send fails.
    return Post(body.c_str(), kBottleScript, true);
}

int CBIC_SLPPSOCKET::Request_sendBroadcast(const char* channel, const char* ghost, const char* script,
                                           const char* sendId) {
    if (int refused = Refuse(true, true)) return refused;
    // A null `ghost` or `sendId` leaves its line out, while a null `channel` or `script` is
    // refused by FitsOnLine.
    if (!FitsOnLine(channel) || !FitsOnLine(script) || (ghost && !FitsOnLine(ghost)) ||
        (sendId && !FitsOnLine(sendId)) || !FitsOnLine(luid_.c_str()))
        return kErrArgument;
    std::string body;
    AddLine(body, "Command", "sendBroadcast");
    AddLine(body, "Agent", agent_.c_str());
    AddLine(body, "LUID", luid_.c_str());
    AddLine(body, "Channel", channel);
    AddLine(body, "Talk", script);
    if (ghost) AddLine(body, "Ghost", ghost);
    if (sendId) AddLine(body, "SendID", sendId);
    replyKind_ = kReplyKeyValue;
    expectedReply_ = "sendBroadcast";
    return Post(body.c_str(), kBottleScript, true);
}

// Does not go through Refuse, because a `luid` passed in can stand in for the stored one; the
// stream may be closed.
int CBIC_SLPPSOCKET::Request_voteMessage(const char* mid, const char* voteType, const char* luid) {
    if (agent_.empty() || (!hasLuid_ && !luid)) return kErrArgument;
    if (HttpOpen()) return kErrState;
    const char* sentLuid = luid ? luid : luid_.c_str();
    if (!FitsOnLine(mid) || !FitsOnLine(voteType) || !FitsOnLine(sentLuid)) return kErrArgument;
    std::string body;
    AddLine(body, "Command", "voteMessage");
    AddLine(body, "Agent", agent_.c_str());
    AddLine(body, "LUID", sentLuid);
    AddLine(body, "MID", mid);
    AddLine(body, "VoteType", voteType);
    replyKind_ = kReplyKeyValue;
    expectedReply_ = "voteMessage";
    return Post(body.c_str(), kBottleScript, true);
}

int CBIC_SLPPSOCKET::Request_getChannels() {
    if (int refused = Refuse(true, true)) return refused;
    if (!FitsOnLine(luid_.c_str())) return kErrArgument;
    std::string body;
    AddLine(body, "Command", "getChannels");
    AddLine(body, "Agent", agent_.c_str());
    AddLine(body, "LUID", luid_.c_str());
    replyKind_ = kReplyKeyValue;
    expectedReply_ = "getChannels";
    return Post(body.c_str(), kBottleScript, true);
}

int CBIC_SLPPSOCKET::Request_setChannels(const char* const* names, unsigned count) {
    if (int refused = Refuse(true, true)) return refused;
    if (count > 0 && !names) return kErrArgument;
    // One bad or null name refuses the whole list before anything is sent.
    for (unsigned i = 0; i < count; ++i)
        if (!FitsOnLine(names[i])) return kErrArgument;
    if (!FitsOnLine(luid_.c_str())) return kErrArgument;
    std::string body;
    AddLine(body, "Command", "setChannels");
    AddLine(body, "Agent", agent_.c_str());
    AddLine(body, "LUID", luid_.c_str());
    AddLine(body, "Num", std::to_string(count).c_str());
    // Names are numbered from 1: two names give "Num: 2", "Ch1", "Ch2". A count of 0 sends "Num:
    // 0" alone, and `names` may then be null.
    for (unsigned i = 0; i < count; ++i) {
        std::string name = "Ch" + std::to_string(i + 1);
        AddLine(body, name.c_str(), names[i]);
    }
    replyKind_ = kReplyKeyValue;
    expectedReply_ = "setChannels";
    return Post(body.c_str(), kBottleScript, true);
}

int CBIC_SLPPSOCKET::Request_fetchLog(int recent, const LOGDATE* from, const LOGDATE* to, const char* channel) {
    // A `recent` of 0 means not given. It excludes the dates, but a channel goes with either or
    // stands alone; a request with no criterion is refused.
    if (recent != 0 && (from || to)) return kErrArgument;
    if (recent == 0 && !from && !to && !channel) return kErrArgument;
    if (HttpOpen()) return kErrState;
    std::string query = "sort=time";
    if (recent != 0) query += "&recent=" + std::to_string(recent);
    // Either bound may be missing, which leaves that end of the range open.
    if (from) {
        query += "&year_lo=" + std::to_string(from->year) + "&month_lo=" + std::to_string(from->month) +
                 "&day_lo=" + std::to_string(from->day);
    }
    if (to) {
        query += "&year_hi=" + std::to_string(to->year) + "&month_hi=" + std::to_string(to->month) +
                 "&day_hi=" + std::to_string(to->day);
    }
    if (channel) {
        query += "&channel=";
        AppendQueryValue(query, channel);
    }
    // Measured after escaping, since an escaped byte takes three characters.
    if (query.size() > kMaxLogQuery) return kErrArgument;
    // With this kind, HttpReceiveStep parses even a reply that was cut short, where other kinds
    // are dropped.
    replyKind_ = kReplyLog;
    expectedReply_ = "fetchLog";
    // Encoding is off because it would also escape the '&' and '=' that separate the fields; the
    // channel was escaped on its own.
    return Post(query.c_str(), kLogScript, false);
}
