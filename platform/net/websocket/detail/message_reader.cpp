/*
 * Parses, unmasks and joins frames inside one growing buffer. prepare() and commit() add bytes at
 * end_, and next() consumes them at scan_, moving data payloads down to joined_, so headers and
 * control frames drop out of the message. Members remember a half-read frame or message, so next()
 * can stop at a shortage and resume after the next read. A message is handed out as a view, and
 * its bytes are given up only on the following next() or prepare().
 */
#include "platform/net/websocket/detail/message_reader.h"

#include <algorithm>
#include <cstring>

namespace platform::net::websocket::detail {

namespace {

// Reads ask for at least this much, and never for more than this.
constexpr std::size_t kSmallestRead = 1536;
constexpr std::size_t kLargestRead = 64 * 1024;

}  // namespace

void MessageReader::configure(Peer peer, Limits limits) {
    peer_ = peer;
    limits_ = limits;
}

std::span<std::uint8_t> MessageReader::prepare(std::size_t bytes) {
    if (handedOut_) {
        begin_ += scan_;
        scan_ = 0;
        joined_ = 0;
        handedOut_ = false;
    }
    // Closed before measuring, so that spent headers and control frames neither count as held
    // bytes nor get copied.
    closeGap();
    const std::size_t held = end_ - begin_;
    if (capacity_ - end_ < bytes) {
        // Reuses the buffer only when at most half of it is held, which keeps the move small
        // against the room won. With capacity 4096, 1000 held and 1536 wanted, the bytes move to
        // the front; with 3000 held they do not fit, and the buffer grows to 8192.
        if (capacity_ - held >= bytes && held <= capacity_ / 2) {
            std::memmove(storage_.get(), storage_.get() + begin_, held);
        } else {
            const std::size_t grown = std::max(held + bytes, capacity_ * 2);
            auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
            // On the first call storage_ is still null and there is nothing to copy.
            if (held > 0) {
                std::memcpy(bigger.get(), storage_.get() + begin_, held);
            }
            storage_ = std::move(bigger);
            capacity_ = grown;
        }
        begin_ = 0;
        end_ = held;
    }
    return {storage_.get() + end_, bytes};
}

void MessageReader::append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    // `bytes` must not point into this reader's own buffer, since prepare() may move or free it.
    const std::span<std::uint8_t> room = prepare(bytes.size());
    std::memcpy(room.data(), bytes.data(), bytes.size());
    commit(bytes.size());
}

std::size_t MessageReader::readSizeHint() const {
    if (!inFrame_) {
        return kSmallestRead;
    }
    // The room grows with what came, not with what a header announces: a peer that
    // names a long frame and sends nothing gets no large buffer for it.
    const std::uint64_t grown = std::min<std::uint64_t>(frameLeft_, joined_);
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(grown, kSmallestRead, kLargestRead));
}

bool MessageReader::holdsNothing() const {
    // Also true while the span of the last message is still in use, so release() has to wait until
    // the caller is done with it.
    return unread() == 0 && !inFrame_ && !messageOpen_;
}

bool MessageReader::holdsNextMessage() const {
    if (inFrame_ || messageOpen_ || failure_ || tooManyFrames_) {
        return false;
    }
    std::span<const std::uint8_t> rest{storage_.get() + begin_ + scan_, unread()};
    for (;;) {
        std::optional<FrameError> error;
        const std::optional<FrameHeader> header = parseFrameHeader(rest, error);
        // The subtraction cannot wrap, because a parsed header lies wholly within `rest`.
        if (!header || error || rest.size() - header->headerBytes < header->length) {
            return false;
        }
        if (!isControl(header->opcode)) {
            // A first fragment ends the search with false, whatever follows it in the buffer.
            return header->fin;
        }
        if (header->opcode == Opcode::close) {
            return false;  // nothing is read after it
        }
        rest = rest.subspan(header->headerBytes + static_cast<std::size_t>(header->length));
    }
}

void MessageReader::release() {
    // The frame and message state is not reset here, which is why nothing may be in progress.
    storage_.reset();
    capacity_ = 0;
    begin_ = end_ = joined_ = scan_ = 0;
    handedOut_ = false;
}

void MessageReader::closeGap() {
    const std::size_t gap = scan_ - joined_;
    if (gap == 0) {
        return;
    }
    // With joined_ 100, scan_ 106 and 20 bytes unread, those 20 move down by 6 and scan_ becomes
    // 100. The ranges may overlap, hence memmove.
    std::memmove(at(joined_), at(scan_), unread());
    end_ -= gap;
    scan_ = joined_;
}

MessageReader::Event MessageReader::only(Kind kind) {
    Event event;
    event.kind = kind;
    return event;
}

MessageReader::Event MessageReader::fail(FrameError error) {
    // Kept so that each later next() reports the same error instead of parsing on from a broken
    // position.
    failure_ = error;
    Event event;
    event.kind = Kind::failed;
    event.error = error;
    return event;
}

MessageReader::Event MessageReader::next() {
    if (tooManyFrames_) {
        return only(Kind::tooManyFrames);
    }
    if (failure_) {
        return fail(*failure_);
    }
    // Set for messages only. After a control frame the joined part of an open message must
    // survive, so nothing is dropped.
    if (handedOut_) {
        begin_ += scan_;
        scan_ = 0;
        joined_ = 0;
        handedOut_ = false;
    }
    for (;;) {
        if (!inFrame_) {
            std::optional<FrameError> error;
            const std::optional<FrameHeader> header =
                parseFrameHeader({at(scan_), unread()}, error);
            if (error) {
                return fail(*error);
            }
            if (!header) {
                return Event{};
            }
            if (header->mask.has_value() != (peer_ == Peer::client)) {
                return fail(peer_ == Peer::client ? FrameError::bad_unmasked_frame
                                                  : FrameError::bad_masked_frame);
            }
            if (isControl(header->opcode)) {
                // Nothing is consumed until the frame is whole. The payload is unmasked in place,
                // and doing so to a part would mask it again when the next call starts over at
                // this header.
                if (unread() < header->headerBytes + header->length) {
                    return Event{};
                }
                const std::span<std::uint8_t> payload{at(scan_ + header->headerBytes),
                                                      static_cast<std::size_t>(header->length)};
                if (header->mask) {
                    applyMask(payload, *header->mask, 0);
                }
                scan_ += header->headerBytes + payload.size();
                Event event;
                event.kind = Kind::control;
                event.opcode = header->opcode;
                event.bytes = payload;
                return event;
            }
            if (header->opcode == Opcode::continuation && !messageOpen_) {
                return fail(FrameError::bad_continuation);
            }
            if (header->opcode != Opcode::continuation && messageOpen_) {
                return fail(FrameError::bad_data_frame);
            }
            // joined_ never passes the limit, which it was checked against frame by frame
            if (header->length > limits_.maxMessageBytes - joined_) {
                // Refused on the header alone: with a limit of 1000 and 900 bytes joined, a frame
                // announcing 101 fails before its payload is read.
                return fail(FrameError::message_too_big);
            }
            if (header->opcode != Opcode::continuation) {
                messageOpen_ = true;
                messageText_ = header->opcode == Opcode::text;
                framesOfMessage_ = 0;
            }
            if (limits_.maxFramesPerMessage != 0 &&
                ++framesOfMessage_ > limits_.maxFramesPerMessage) {
                tooManyFrames_ = true;
                return only(Kind::tooManyFrames);
            }
            scan_ += header->headerBytes;
            inFrame_ = true;
            frameFin_ = header->fin;
            frameLeft_ = header->length;
            frameMask_ = header->mask;
            maskPhase_ = 0;
        }
        // Takes what is there of the payload; maskPhase_ carries the place in the key over to the
        // next piece.
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(unread(), frameLeft_));
        if (take > 0) {
            std::span<std::uint8_t> chunk{at(scan_), take};
            if (frameMask_) {
                maskPhase_ = applyMask(chunk, *frameMask_, maskPhase_);
            }
            // The two are equal once prepare() has closed the gap: the rest of a long frame then
            // lands right behind the joined part and needs no move.
            if (scan_ != joined_) {
                std::memmove(at(joined_), chunk.data(), take);
            }
            joined_ += take;
            scan_ += take;
            frameLeft_ -= take;
        }
        // inFrame_ stays set, so the next call goes on with the payload and parses no header.
        if (frameLeft_ > 0) {
            return Event{};
        }
        inFrame_ = false;
        if (!frameFin_) {
            continue;
        }
        messageOpen_ = false;
        const std::span<const std::uint8_t> message{at(0), joined_};
        // Checked on the joined message and not per frame, because a character may be split
        // between two fragments.
        if (messageText_ && !isValidUtf8(message)) {
            return fail(FrameError::bad_frame_payload);
        }
        handedOut_ = true;
        Event event;
        event.kind = Kind::message;
        event.bytes = message;
        event.text = messageText_;
        return event;
    }
}

}  // namespace platform::net::websocket::detail
