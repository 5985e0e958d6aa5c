/*
 * Simulates the controller board's firmware behind the VirtualDevice interface. receiveReport
 * strips the report ID, decodes one frame, picks a member handler by command code and turns the
 * handler's reply frames into zero-filled 64-byte input reports. Test faults are checked at set
 * points on that path: before anything is taken (failed writes), after the frame is recorded
 * (unplug, chatter) and when replies go out (silence, drops, lost or doubled frames, splitting,
 * delays). Handlers change the public state (outputs, script, flash, identity) that tests read
 * afterwards.
 */
#include "sim/VirtualController.h"

#include "sim/VirtualBootloader.h"

#include <algorithm>

namespace sim {

namespace {

constexpr std::uint8_t SyncByte = 0xFF;
constexpr std::uint8_t EndMarker = 0xFE;
constexpr std::uint8_t ReportId = 0x00;
constexpr std::size_t FlashLineBytes = 16;
constexpr std::size_t FlashBytes = 256;
// The bytes of a split frame that go at the end of the first report: sync pair and code, so the
// host's parser has to carry its state over to the next report before it can read the length.
constexpr std::size_t SplitHeadBytes = 3;

// Keeps at most InputReportDataBytes of the range and pads with zeros to exactly that length, so a
// 6-byte frame becomes 6 bytes followed by 58 zeros.
Bytes zeroFilledReport(Bytes::const_iterator begin, Bytes::const_iterator end) {
    Bytes report(begin, begin + std::min<std::ptrdiff_t>(end - begin, InputReportDataBytes));
    report.resize(InputReportDataBytes, 0);
    return report;
}

Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Reads four bytes big-endian: payload 01 02 03 04 gives 0x01020304. The caller must supply at
// least four bytes; controlValueBytes is the inverse.
std::uint32_t controlValue(const Bytes& payload) {
    return std::uint32_t(payload[0]) << 24 | std::uint32_t(payload[1]) << 16 |
           std::uint32_t(payload[2]) << 8 | payload[3];
}

// LEDs are numbered from 1 on the wire.
template <std::size_t N>
void storeNumbered(std::array<std::uint8_t, N>& outputs, const Bytes& payload) {
    // A number of 0 or above N, or a payload that is not exactly two bytes, is ignored without
    // changing any output.
    if (payload.size() == 2 && payload[0] >= 1 && payload[0] <= N)
        outputs[payload[0] - 1] = payload[1];
}

Bytes controlValueBytes(std::uint32_t value) {
    return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
            std::uint8_t(value)};
}

} // namespace

// Example: code 0xF0 with payload {00} gives FF FF F0 01 00 FE. The length byte is the payload
// size cast to 8 bits.
Bytes encodeFrame(const Frame& frame) {
    const Bytes head{SyncByte, SyncByte, frame.code, std::uint8_t(frame.payload.size())};
    // Four header bytes, the payload, then one byte for the end marker, which bytes.back() then
    // fills.
    Bytes bytes(head.size() + frame.payload.size() + 1);
    const auto payloadAt = std::copy(head.begin(), head.end(), bytes.begin());
    std::copy(frame.payload.begin(), frame.payload.end(), payloadAt);
    bytes.back() = EndMarker;
    return bytes;
}

// Five bytes is the smallest frame, one with an empty payload. Bytes after the end marker are
// ignored, so a zero-filled report decodes. frame is written only when true is returned.
bool decodeFrame(const Bytes& bytes, Frame* frame) {
    if (bytes.size() < 5 || bytes[0] != SyncByte || bytes[1] != SyncByte) return false;
    const std::size_t length = bytes[3];
    if (bytes.size() < length + 5 || bytes[4 + length] != EndMarker) return false;
    frame->code = bytes[2];
    frame->payload.assign(bytes.begin() + 4, bytes.begin() + 4 + std::ptrdiff_t(length));
    return true;
}

// Flash starts fully erased and then receives the default serial, so flashDump shows the identity
// from the first request.
VirtualController::VirtualController() : flash(FlashBytes, 0xFF) {
    programSerialNumber();
}

// Searches the static table in order. Several codes share acknowledge, and any unknown code maps
// to noReply, so it is recorded but gets no answer.
VirtualController::Handler VirtualController::handlerFor(std::uint8_t code) {
    struct Entry {
        std::uint8_t code;
        Handler handler;
    };
    static constexpr Entry table[] = {
        {cmdGetBoardType, &VirtualController::getBoardType},
        {cmdGetSerialNumber, &VirtualController::getSerialNumber},
        {cmdGetFirmwareVer, &VirtualController::getFirmwareVer},
        {cmdGetAPILevel, &VirtualController::getAPILevel},
        {cmdSetSerialNumber, &VirtualController::setSerialNumber},
        {cmdFlashDump, &VirtualController::flashDump},
        {cmdFlashTest, &VirtualController::acknowledge},
        {cmdTest1, &VirtualController::acknowledge},
        {cmdTest2, &VirtualController::acknowledge},
        {cmdTest3, &VirtualController::acknowledge},
        {cmdFactoryReset, &VirtualController::acknowledge},
        {cmdScriptInit, &VirtualController::scriptInit},
        {cmdScriptStoreLine, &VirtualController::scriptStoreLine},
        {cmdScriptRetrieve, &VirtualController::scriptRetrieve},
        {cmdScriptStart, &VirtualController::scriptStart},
        {cmdMotor, &VirtualController::setMotor},
        {cmdLED, &VirtualController::setLED},
        {cmdLEDFlashing, &VirtualController::setLEDFlashing},
        {cmdLEDPulsing, &VirtualController::setLEDPulsing},
        {cmdBootloaderMode, &VirtualController::enterBootloader},
    };
    for (const Entry& entry : table)
        if (entry.code == code) return entry.handler;
    return &VirtualController::noReply;
}

// Only report ID 0 carrying a whole frame counts as framed. Other reports still count toward
// reportsReceived and unplugging but are neither recorded nor acted on.
Response VirtualController::receiveReport(const Bytes& report) {
    Response response;
    Frame request;
    const bool framed = !report.empty() && report[0] == ReportId &&
                        decodeFrame(Bytes(report.begin() + 1, report.end()), &request);
    // Offers are counted per code before the write-failure check, so failed writes still advance
    // Chosen positions. Unframed reports get 0, which no Chosen picks.
    const int offer = framed ? ++m_offers[request.code] : 0;
    // Returns before reportsReceived increases, so failed writes never bring unplugAfterReports
    // closer.
    if (faults.failWrites || (framed && faults.failedWrite.picks(request.code, offer))) {
        response.writeFails = true;
        return response;
    }
    ++reportsReceived;
    // With unplugAfterReports 3, the third report taken sets detach, and so does every later one.
    response.detach = faults.unplugAfterReports > 0 && reportsReceived >= faults.unplugAfterReports;
    if (!framed) return response;
    received.push_back(request);
    // All chatter is scheduled at once and count is used up, so it fires only on this request.
    // count 3 with everyMs 100 gives afterMs 300, 200 and 100.
    for (; faults.chatter.count > 0; --faults.chatter.count) {
        const Bytes bytes = encodeFrame(Frame{faults.chatter.code, faults.chatter.payload});
        response.unprompted.push_back({faults.chatter.everyMs * faults.chatter.count,
                                       zeroFilledReport(bytes.begin(), bytes.end())});
    }

    // The handler runs before the reply faults are checked, so requests that are lost, silent or
    // dropped still change the board's state.
    const Replies replies = (this->*handlerFor(request.code))(request.payload);
    response.detach = response.detach || request.code == cmdBootloaderMode;
    // shared_from_this needs the board to be owned by a shared_ptr. Moving empties bootloader, so
    // a later cmdBootloaderMode only detaches.
    if (request.code == cmdBootloaderMode && bootloader) {
        bootloader->application = shared_from_this();
        response.replacement = std::move(bootloader);
    }
    // The empty check comes first, so commands that never get an answer do not use up
    // dropNextReplies.
    if (replies.empty() || faults.silent || faults.lostReply.picks(request.code, offer))
        return response;
    if (faults.dropNextReplies > 0) {
        --faults.dropNextReplies;
        return response;
    }
    // replyFramesSent counts across all requests, and lost frames are numbered too, so the indices
    // in lostReplyFrames and doubledReplyFrames refer to one running sequence.
    for (const Frame& reply : replies) {
        const int number = ++replyFramesSent;
        const std::vector<int>& lost = faults.lostReplyFrames;
        const std::vector<int>& doubled = faults.doubledReplyFrames;
        if (std::find(lost.begin(), lost.end(), number) != lost.end()) continue;
        appendReports(reply, &response.reports);
        if (std::find(doubled.begin(), doubled.end(), number) != doubled.end())
            appendReports(reply, &response.reports);
    }
    // A delay is set only when replies actually go out.
    response.delayMs = faults.replyDelayMs;
    if (faults.heldReply.picks(request.code, offer)) response.delayMs += faults.heldReplyMs;
    return response;
}

// Each reply frame becomes one report, or two when split. A textBefore report, when set, is placed
// ahead of it.
void VirtualController::appendReports(const Frame& frame, std::vector<Bytes>* reports) const {
    if (!faults.textBefore.empty()) {
        const Bytes text = textBytes(faults.textBefore);
        reports->push_back(zeroFilledReport(text.begin(), text.end()));
    }
    const Bytes bytes = encodeFrame(frame);
    if (!faults.splitFrames) {
        reports->push_back(zeroFilledReport(bytes.begin(), bytes.end()));
        return;
    }
    // Zeros after a partial frame would be taken for its length and payload, so the head goes
    // at the very end of the first report and the tail starts the second.
    Bytes head(InputReportDataBytes - SplitHeadBytes, 0);
    // For FF FF F0 01 00 FE, the first report is 61 zeros followed by FF FF F0, and the second
    // starts with 01 00 FE.
    head.insert(head.end(), bytes.begin(), bytes.begin() + SplitHeadBytes);
    reports->push_back(head);
    reports->push_back(zeroFilledReport(bytes.begin() + SplitHeadBytes, bytes.end()));
}

// nakAll changes every acknowledgement into cmdNAK. nak() is not affected by it.
VirtualController::Replies VirtualController::ack() const {
    return {Frame{faults.nakAll ? cmdNAK : cmdACK, {0x00}}};
}

VirtualController::Replies VirtualController::nak() const {
    return {Frame{cmdNAK, {0x00}}};
}

// The board type text follows a leading zero byte.
VirtualController::Replies VirtualController::getBoardType(const Bytes&) {
    Bytes payload{0x00};
    payload.insert(payload.end(), identity.boardType.begin(), identity.boardType.end());
    return {Frame{cmdGetBoardType, payload}};
}

VirtualController::Replies VirtualController::getSerialNumber(const Bytes&) {
    return {Frame{cmdGetSerialNumber, textBytes(identity.serialNumber)}};
}

VirtualController::Replies VirtualController::getFirmwareVer(const Bytes&) {
    return {Frame{cmdGetFirmwareVer, {identity.firmwareMajor, identity.firmwareMinor}}};
}

VirtualController::Replies VirtualController::getAPILevel(const Bytes&) {
    return {Frame{cmdGetAPILevel, {identity.apiLevelUsb, identity.apiLevelBtle}}};
}

VirtualController::Replies VirtualController::setSerialNumber(const Bytes& payload) {
    // Anything other than exactly 8 bytes is refused and leaves the serial unchanged.
    if (payload.size() != 8) return nak();
    identity.serialNumber.assign(payload.begin(), payload.end());
    programSerialNumber();
    return ack();
}

// Erases the whole 16-byte line at SerialNumberFlashAddress, then writes at most 16 serial bytes.
// A shorter serial leaves 0xFF after it.
void VirtualController::programSerialNumber() {
    const Bytes serial = textBytes(identity.serialNumber);
    const std::size_t length = std::min(serial.size(), FlashLineBytes);
    std::fill_n(flash.begin() + SerialNumberFlashAddress, FlashLineBytes, 0xFF);
    std::copy_n(serial.begin(), length, flash.begin() + SerialNumberFlashAddress);
}

VirtualController::Replies VirtualController::flashDump(const Bytes&) {
    Replies replies;
    for (int line = 0; line < flashDumpReplies; ++line) {
        // Addresses past the modelled flash read as erased.
        Bytes bytes(FlashLineBytes, 0xFF);
        const std::size_t address = std::size_t(line) * FlashLineBytes;
        // A line that runs past the end of flash copies only the part that is inside it.
        if (address < flash.size())
            std::copy_n(flash.begin() + std::ptrdiff_t(address),
                        std::min(FlashLineBytes, flash.size() - address), bytes.begin());
        replies.push_back(Frame{cmdFlashDump, bytes});
    }
    return replies;
}

VirtualController::Replies VirtualController::acknowledge(const Bytes&) {
    return ack();
}

VirtualController::Replies VirtualController::scriptInit(const Bytes&) {
    script.clear();
    scriptStarted = false;
    return ack();
}

VirtualController::Replies VirtualController::scriptStoreLine(const Bytes& payload) {
    // Refused when the payload is not exactly 4 bytes or the memory is already full.
    if (payload.size() != 4 || script.size() >= scriptCapacity) return nak();
    const std::uint32_t value = controlValue(payload);
    if (faults.refusedValue == value) return nak();
    script.push_back(value);
    // The second copy is stored only when there is room, so the script never grows past
    // scriptCapacity.
    if (faults.storesTwice && script.size() < scriptCapacity) script.push_back(value);
    return ack();
}

// Sends one frame per stored value, oldest first. An empty script with no extra value returns no
// replies, so nothing is sent.
VirtualController::Replies VirtualController::scriptRetrieve(const Bytes&) {
    Replies replies;
    for (std::uint32_t value : script)
        replies.push_back(Frame{cmdScriptRetrieve, controlValueBytes(value)});
    if (faults.extraScriptValue)
        replies.push_back(Frame{cmdScriptRetrieve, controlValueBytes(*faults.extraScriptValue)});
    return replies;
}

VirtualController::Replies VirtualController::scriptStart(const Bytes&) {
    scriptStarted = true;
    return {};
}

VirtualController::Replies VirtualController::setMotor(const Bytes& payload) {
    // Only the value byte is kept; the motor ID byte is ignored.
    if (payload.size() == 2) motorByte = payload[1];
    return {};
}

VirtualController::Replies VirtualController::setLED(const Bytes& payload) {
    storeNumbered(leds, payload);
    return {};
}

VirtualController::Replies VirtualController::setLEDFlashing(const Bytes& payload) {
    // Payloads that are not exactly two bytes are ignored, here and for pulsing.
    if (payload.size() == 2) ledFlashing = {payload[0], payload[1]};
    return {};
}

VirtualController::Replies VirtualController::setLEDPulsing(const Bytes& payload) {
    if (payload.size() == 2) ledPulsing = {payload[0], payload[1]};
    return {};
}

// Only sets the flag. receiveReport handles the detach and the bootloader hand-over.
VirtualController::Replies VirtualController::enterBootloader(const Bytes&) {
    bootloaderModeRequested = true;
    return {};
}

VirtualController::Replies VirtualController::noReply(const Bytes&) {
    return {};
}

} // namespace sim
