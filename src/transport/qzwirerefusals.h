#pragma once
// The texts of a refused message, sent back after "- ". Apart from the rest
// of the wire, so that a cipher can name the refusal of what it cannot open
// without reaching the stream that carries it.

namespace velloq::QZwire::refusal {

inline constexpr const char* noType = "no type!";
inline constexpr const char* unknownMessageType = "unknown message type";
inline constexpr const char* unknownEncryptionType = "unknown encryption type";
inline constexpr const char* noDecrypter = "unknown error while creating decrypter";
inline constexpr const char* badTestText = "unable to decrypt test string";
inline constexpr const char* badCryptFormat = "bad cryptformat";
inline constexpr const char* unendedStream = "the message does not end with its last block";
inline constexpr const char* earlierFraming = "blocks not bound to their connection";
// Blocks bound to their receiver that opened under no name of this node's.
inline constexpr const char* otherReceiver = "blocks bound to another receiver";
// A framing lower than blocks bound to their receiver, from a person whose
// messages came in those before.
inline constexpr const char* unboundToReceiver = "blocks not bound to their receiver";
inline constexpr const char* malformedHeader = "malformed encryption header";
inline constexpr const char* lineTooLong = "line too long";
inline constexpr const char* filePairTooLong = "file pair too long";
inline constexpr const char* messageTooLong = "message too long";
inline constexpr const char* badFileLength = "bad file length";
inline constexpr const char* secondBundle = "more than one attachment bundle";
inline constexpr const char* cannotStoreBundle = "cannot store the attachments";

} // namespace velloq::QZwire::refusal
