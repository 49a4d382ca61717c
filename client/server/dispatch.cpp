// RDP_Dispatch and the handlers of the server's messages: pushed blocks of the stream,
// replies to our requests and the two end-of-connection notifications.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/boxes/failure_box.h"
#include "client/server/channel_list.h"
#include "client/server/channel_memory.h"
#include "client/server/log_reply_feed.h"
#include "client/server/slpp_client.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/util/append_file.h"
#include "common/util/date_time_text.h"
#include "common/util/sjis.h"
#include "common/util/user_prompt.h"

using namespace dm;

namespace {

const char16_t kServerError[] = u"ボトルサーバーが次のエラーを返しました。\r\n\r\nCommand: %s\r\nMessage: %s";
// The port is the one the connection used (the ports are settings).
const char16_t kLost[] = u"サーバー(PORT %u)から切断されました\r\n\r\nErrorCode: 0x%08X";
// A connection that never reached the server: the host or a port is wrong, or the server is
// down. The port is as often what is wrong as the host: the box names the three settings.
const char16_t kNotReached[] =
    u"サーバー %s (PORT %u) に接続できませんでした\r\n\r\n"
    u"接続先は Drifmar_cfg.txt の SLPP.Host、SLPP.HttpPort (PORT %u)、SLPP.StreamPort (PORT %u) "
    u"で変えられます\r\n\r\nErrorCode: 0x%08X";
// The same for a server that never answered since its settings were taken in: most likely a
// wrong host or port, so the box offers the server dialog ("はい" opens it).
const char16_t kNotReachedOffer[] =
    u"サーバー %s (PORT %u) に接続できませんでした\r\n\r\n"
    u"接続先 (HTTPポート %u、ストリームポート %u) をサーバ設定で変えますか？\r\n\r\nErrorCode: 0x%08X";
// A download that ended before the length its reply announced: the lines that came are in the log.
const char16_t kDownloadCutShort[] =
    u"ログダウンロードが途中で切れました。\r\n届いた分だけログに入れました。\r\n\r\nErrorCode: 0x%08X";
constexpr std::int32_t kPropertyClearAfterSend = 0x02;
// The longest NewID taken from a getNewId reply. The server's ids are 32 hexadecimal digits;
// the id is stored in the settings and sent as the stream's greeting, so a longer one is refused.
constexpr std::size_t kMaxNewIdLength = 256;

std::u16string W(std::string_view narrow) { return SjisToUtf16(narrow); }

// A decimal number of at most nine digits (so it fits every count); false when there is none.
bool ReadDecimal(const char* text, unsigned& out) {
    // Callers pass the result of a key lookup straight in, so a missing key arrives here as null
    // and counts as no number.
    if (!text) return false;
    while (*text == ' ') ++text;
    unsigned value = 0;
    int digits = 0;
    // Reading stops at the first character that is not a digit, so "12 users" gives 12.
    for (; *text >= '0' && *text <= '9'; ++text) {
        // A tenth digit rejects the whole number instead of cutting it short. The largest value
        // accepted is 999999999, which fits a 32-bit unsigned without overflow.
        if (++digits > 9) return false;
        value = value * 10 + static_cast<unsigned>(*text - '0');
    }
    if (digits == 0) return false;
    // Written only on success: after a failure the caller's own starting value still stands, and
    // RDP_getChannels uses that for its defaults.
    out = value;
    return true;
}

bool Is(const char* name, const char* word) { return std::strcmp(name, word) == 0; }

}  // namespace

int CBIC_SLPPCLIENT::RDP_Dispatch(const char* name, const char* const* keys, const char* const* values, void* client) {
    auto* self = static_cast<CBIC_SLPPCLIENT*>(client);
    if (!self || !name) return 0;
    if (name[0] != ':') self->answered_ = true;  // a block or a reply, not an end
    // `then` gives 0 to accept the reply or 1 to reject it.
    auto checked = [&](auto&& then) {
        int r = self->RDP_CheckResult(name, keys, values);
        if (r == 0) return then();
        return r == 2 ? 1 : 0;
    };
    switch (name[0]) {
    case ':':
        if (Is(name, ":SLPP_Disconnect")) self->RDP_Disconnect(true, keys, values);
        else if (Is(name, ":HTTP_Disconnect")) self->RDP_Disconnect(false, keys, values);
        return 0;
    case 'H':
        if (std::strncmp(name, "HTTP/1.0 200 OK", 15) == 0) {
            self->RDP_Connected();
            return 0;
        }
        return 1;
    case 'b':
        if (Is(name, "broadcastMessage")) self->RDP_broadcastMessage(keys, values);
        return 0;
    case 'c':
        if (Is(name, "channelList")) self->RDP_channelList(keys, values);
        else if (Is(name, "channelUsers")) self->RDP_channelUsers(keys, values);
        return 0;
    case 'f':
        if (Is(name, "forceBroadcastInformation")) {
            self->RDP_forceBroadcastInformation(keys, values);
            return 0;
        }
        if (Is(name, "fetchLog"))
            return checked([&] {
                self->RDP_fetchLog(keys, values);
                return 0;
            });
        return 0;
    case 'g':
        if (Is(name, "getNewId")) return checked([&] { return self->RDP_getNewId(keys, values); });
        if (Is(name, "getChannels")) return checked([&] { return self->RDP_getChannels(keys, values); });
        return 0;
    case 's':
        if (Is(name, "sendBroadcast")) {
            self->ForgetUnanswered();  // answered, OK or not
            return checked([&] {
                self->RDP_sendBroadcast();
                return 0;
            });
        }
        if (Is(name, "setChannels")) return checked([] { return 0; });
        return 0;
    case 'v':
        if (Is(name, "voteMessage")) return checked([] { return 0; });
        return 0;
    default:
        return 0;  // allUsers, closeChannel and anything unknown are ignored
    }
}

// Gives 0 for success, 1 for a failure with an ExtraMessage and 2 for a failure without one. A
// missing Result is a failure too, and the comparison with "OK" is exact. Each failure shows a box
// and leaves a line in the error log before the caller learns of it.
int CBIC_SLPPCLIENT::RDP_CheckResult(const char* name, const char* const* keys, const char* const* values) {
    const char* result = FindValue("Result", keys, values);
    if (result && std::strcmp(result, "OK") == 0) return 0;
    const char* extra = FindValue("ExtraMessage", keys, values);
    // Named copies, because the box gets plain pointers into them. Without an ExtraMessage the
    // message part of the box is empty.
    std::u16string command = W(name), message = extra ? W(extra) : std::u16string();
    ShowProgramWarning(Window(), kServerError, command.c_str(), message.c_str());
    PostState();
    WriteErrorLog(u"CBIC_SLPPCLIENT.RDP_CheckResult", 1);
    return extra ? 1 : 2;
}

void CBIC_SLPPCLIENT::ShowLostBox(bool stream, unsigned reason) {
    const unsigned place = reason >> 16, code = reason & 0xFFFF;
    const unsigned port = stream ? socket_.StreamPort() : socket_.HttpPort();
    const bool connecting = place == (stream ? kPlaceOpen : kPlaceHttpStart);
    if (connecting && (code == kErrResolve || code == kErrConnect)) {
        std::u16string host = W(socket_.Host());
        const unsigned httpPort = socket_.HttpPort(), streamPort = socket_.StreamPort();
        if (!answered_ && context_ && context_->messages) {
            IClientMessageSink* messages = context_->messages;
            const std::u16string text = FormatText(kNotReachedOffer, host.c_str(), port, httpPort, streamPort, reason);
            if (Prompt().MessageBox(Window(), text, kProgramCaption, kMbYesNo | kMbIconWarning) == kIdYes)
                messages->PostCommand(CMD_SERVER_SETTINGS);
            return;
        }
        ShowProgramWarning(Window(), kNotReached, host.c_str(), port, httpPort, streamPort, reason);
    } else {
        ShowProgramWarning(Window(), kLost, port, reason);
    }
}

void CBIC_SLPPCLIENT::RDP_Disconnect(bool stream, const char* const* keys, const char* const* values) {
    const char* ret = FindValue("ret", keys, values);
    unsigned reason = ret ? static_cast<unsigned>(std::strtoul(ret, nullptr, 16)) : 0;
    const bool lost = (reason & 0xFFFF) != 0;
    if (stream) {
        const bool wasAccepted = accepted_;
        accepted_ = false;
        // One box an outage: the attempts that bring the stream back fail silently.
        const bool showBox = lost && !reconnecting_;
        if (lost) {
            WriteErrorLog(u"CBIC_SLPPCLIENT.RDP_Disconnect(SLPP)", reason);
            if (wasAccepted || reconnecting_) ScheduleReconnect();
        }
        keep_.Disconnect();
        ChannelList_Clear();
        if (context_ && context_->sendChannelBox) context_->sendChannelBox->Refill();
        PostState();
        // The box comes last and holds nothing up: while it waits for its OK (the user may be
        // away), its loop runs the timers, the stream comes back and takes bottles, so nothing
        // of this connection's state may be touched after it.
        if (showBox) ShowLostBox(true, reason);
        return;
    }
    // A bottle whose answer never came goes again, once, under its name: no box for it now.
    if (lost && KeepForResend(reason)) {
        PostState();
        return;
    }
    PostState();
    if (lost) {
        WriteErrorLog(u"CBIC_SLPPCLIENT.RDP_Disconnect(HTTP)", reason);  // stamped at the end, not at the OK
        if ((reason & 0xFFFF) == kErrCutShort && socket_.ReplyKind() == kReplyLog)
            ShowProgramWarning(Window(), kDownloadCutShort, reason);
        else ShowLostBox(false, reason);
    }
}

void CBIC_SLPPCLIENT::RDP_Connected() {
    accepted_ = true;
    if (reconnecting_) {
        // The outage is over; the channel list that follows joins the kept channels again.
        StopReconnecting();
        rejoin_ = true;
    }
    keep_.Connect(socket_.StreamFamily());
    socket_.Request_getChannels();
}

void CBIC_SLPPCLIENT::RDP_broadcastMessage(const char* const* keys, const char* const* values) {
    const char* channel = FindValue("Channel", keys, values);
    const char* ghost = FindValue("IfGhost", keys, values);
    const char* script = FindValue("Script", keys, values);
    const char* mid = FindValue("MID", keys, values);
    // All four fields are required, though each may be empty. An incomplete message is dropped
    // without a log entry.
    if (!channel || !ghost || !script || !mid) return;
    // Named locals keep the c_str() pointers given to the item valid until LogIntake returns.
    std::u16string c = W(channel), g = W(ghost), s = W(script), m = W(mid);
    if (context_ && context_->intake) {
        INTAKEITEM item;
        item.kind = u"$broadcastMessage";
        item.channel = c.c_str();
        item.ghost = g.c_str();
        item.script = s.c_str();
        item.mid = m.c_str();
        context_->intake->LogIntake(item);
    }
    PostState();
}

void CBIC_SLPPCLIENT::RDP_forceBroadcastInformation(const char* const* keys, const char* const* values) {
    const char* num = FindValue("Num", keys, values);
    const char* mid = FindValue("MID", keys, values);
    const char* type = FindValue("Type", keys, values);
    if (!num || !mid || !type) return;
    std::u16string n = W(num), m = W(mid);
    // Only the first letter of Type is looked at. Anything but 'V' or 'A' adds nothing to the log,
    // but the state is still posted.
    if ((type[0] == 'V' || type[0] == 'A') && context_ && context_->intake) {
        INTAKEITEM item;
        item.kind = u"$forceBroadcastInfomation";
        (type[0] == 'V' ? item.votes : item.agrees) = n.c_str();
        item.mid = m.c_str();
        context_->intake->LogIntake(item);
    }
    PostState();
}

void CBIC_SLPPCLIENT::RDP_channelList(const char* const* keys, const char* const* values) {
    // The selection is dropped for every channel before the reply's entries are marked as joined.
    // The cast brings the int that ~ produces back to the 8 bits of the flags.
    for (CCHANNEL* c = Channel_First(); c; c = c->next) c->flags &= static_cast<std::uint8_t>(~CHF_SELECTED);
    // The key "Entry" may occur many times, so the loop visits all pairs rather than looking up
    // one value.
    for (std::size_t i = 0; keys && keys[i]; ++i) {
        if (!values[i] || !Is(keys[i], "Entry")) continue;
        std::string_view entry(values[i]);
        // The channel name ends at the first space: "news 12" looks for "news". Without a space,
        // find gives npos and substr takes the whole entry. Names that are not in the list are
        // skipped.
        std::size_t space = entry.find(' ');
        if (CCHANNEL* c = Channel_Find(W(entry.substr(0, space)))) c->flags |= CHF_JOINED;
    }
    if (context_ && context_->sendChannelBox) context_->sendChannelBox->Refill();
    PostState();
}

void CBIC_SLPPCLIENT::RDP_channelUsers(const char* const* keys, const char* const* values) {
    const char* channel = FindValue("Channel", keys, values);
    unsigned count = 0;
    // Without a channel or a readable number, the count known so far is kept.
    if (!channel || !ReadDecimal(FindValue("Num", keys, values), count)) return;
    if (CCHANNEL* c = Channel_Find(W(channel))) c->count = count;
}

int CBIC_SLPPCLIENT::RDP_getNewId(const char* const* keys, const char* const* values) {
    const char* id = FindValue("NewID", keys, values);
    // An id that would break its line of the configuration file is not stored, nor one far
    // longer than any the server gives.
    if (!id || !*id || std::strpbrk(id, "\r\n") || std::strlen(id) > kMaxNewIdLength) {
        WriteErrorLog(u"CBIC_SLPPCLIENT.RDP_getNewId", kErrRejected);
        return 1;
    }
    if (!context_ || !context_->config) return 0;
    WriteSetting(*context_->config, kSlppLuid, id);
    context_->config->Save();
    Connect();
    return 0;
}

// Checks the reply, rebuilds the channel list from its numbered CHn_ fields and then settles which
// channels to join, either from the kept ones or through the dialog. A reply without a readable
// Count is rejected before the list is touched.
int CBIC_SLPPCLIENT::RDP_getChannels(const char* const* keys, const char* const* values) {
    unsigned count = 0;
    if (!ReadDecimal(FindValue("Count", keys, values), count)) {
        WriteErrorLog(u"CBIC_SLPPCLIENT.RDP_getChannels", kErrRejected);
        return 1;
    }
    // The channels the reply names, by number: CHn_name with 1 <= n <= Count and a name that
    // is not empty. A Count larger than the names given adds no nameless channels.
    std::unordered_map<std::string_view, const char*> fields;
    std::vector<unsigned> named;
    for (std::size_t k = 0; keys && keys[k]; ++k) {
        const std::string_view key(keys[k]);
        // The map's keys are views into the reply's own strings, so the map is usable only during
        // this call.
        if (!fields.emplace(key, values[k]).second) continue;  // the first of a key counts
        unsigned n = 0;
        constexpr std::string_view kPrefix = "CH", kName = "_name";
        // "CH" and "_name" take 7 characters, so a key needs at least 8 to have a number between
        // them. This test comes first and keeps the substr positions within the key.
        if (key.size() <= kPrefix.size() + kName.size() || key.substr(0, kPrefix.size()) != kPrefix ||
            key.substr(key.size() - kName.size()) != kName || !values[k] || !*values[k])
            continue;
        const std::string number(key.substr(kPrefix.size(), key.size() - kPrefix.size() - kName.size()));
        // Writing the number back also catches trailing characters: "1x" reads as 1, but "1"
        // differs from "1x".
        if (!ReadDecimal(number.c_str(), n) || std::to_string(n) != number) continue;  // CH01_name is not CH1
        // Keys are unique and each number has one accepted spelling, so no number can enter the
        // list twice.
        if (n >= 1 && n <= count) named.push_back(n);
    }
    // The reply may list its fields in any order. Sorting by number puts channel 2 before channel
    // 10, which sorting the keys as text would not do.
    std::sort(named.begin(), named.end());
    auto field = [&](unsigned i, const char* suffix) -> const char* {
        std::string key = "CH" + std::to_string(i) + suffix;
        auto it = fields.find(key);
        return it == fields.end() ? nullptr : it->second;
    };
    ChannelList_Clear();
    for (unsigned i : named) {
        const char* name = field(i, "_name");
        const char* info = field(i, "_info");
        // These zeros are the defaults: a missing or unreadable field leaves a channel that allows
        // posting and has no members.
        unsigned noPost = 0, members = 0;
        ReadDecimal(field(i, "_nopost"), noPost);
        ReadDecimal(field(i, "_count"), members);
        std::u16string n = W(name), f = info ? W(info) : std::u16string();
        // A missing _info is passed as null and an empty one as empty text, so the two stay
        // distinct.
        Channel_Add(n.c_str(), info ? f.c_str() : nullptr, members, noPost != 0);
    }
    // Taken and cleared at once, so it affects one reply only; a later channel reply shows the
    // dialog again.
    const bool rejoin = rejoin_;
    rejoin_ = false;
    // When none of the kept channels can be selected, control goes on to the dialog as in a first
    // connection.
    if (rejoin && context_ && context_->config && ChannelMemory_Select(*context_->config) > 0) {
        // Back after an outage: the channels the user kept, without asking again.
        Request_setChannel();
        PostState();
        return 0;
    }
    IChannelDialog* dialog = context_ ? context_->channelDialog : nullptr;
    // Only a result of 0 from the dialog keeps the choice. Any other result, or having no dialog
    // at all, ends the connection.
    if (!dialog || dialog->Run(Window()) != 0) Disconnect();
    else KeepChoice();
    Request_setChannel();
    PostState();
    return 0;
}

void CBIC_SLPPCLIENT::RDP_sendBroadcast() {
    if (context_ && context_->sendResult) context_->sendResult->SendAccepted();
    if (context_ && context_->config && context_->messages &&
        (ReadSetting(*context_->config, kWndMainProperty) & kPropertyClearAfterSend))
        context_->messages->PostCommand(CMD_CLEAR);
    PostState();
}

// In this reply the keys carry the log lines themselves, which is why the values are not used.
void CBIC_SLPPCLIENT::RDP_fetchLog(const char* const* keys, const char* const* /*values*/) {
    std::u16string now = GetDateTimeText();
    // Takes the last eight characters, the length of "hh:mm:ss". The size test keeps the
    // subtraction from wrapping around on a shorter text, which is used whole.
    std::u16string owner = now.size() >= 8 ? now.substr(now.size() - 8) : now;
    ILogIntakeSink* intake = context_ ? context_->intake : nullptr;
    // The lines are copied now and converted when the log asks for them, a slice at a time.
    if (intake) intake->TakeLogFeed(std::make_unique<CLOGREPLYFEED>(keys, std::move(owner)));
}
