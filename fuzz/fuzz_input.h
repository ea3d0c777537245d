// What every fuzz target shares: a private C: drive for the files a parser
// reads, a message service that answers every box with its default button,
// and the cutting of one input into the several files some parsers read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/scripted_message_service.h"

namespace velmora::fuzz {

// The input bytes as text.
std::string AsText(const std::uint8_t* data, std::size_t size);

// Parts of an input separated by kPartSeparator lines, at most `count`
// (missing parts are empty); the last part takes the rest.
inline constexpr const char* kPartSeparator = "\n--8<--\n";
std::vector<std::string> SplitParts(const std::string& text, std::size_t count);

// The first `lines` lines of text (each with its line end), or all of it.
std::string FirstLines(const std::string& text, std::size_t lines);

// Prepares the process once: a fresh temporary folder as drive C: (removed
// at exit) and the answering message service. Answers the folder. Targets
// name their files by Windows paths on C:.
const std::filesystem::path& Sandbox();

// Writes bytes to a file below the sandbox (folders made as needed).
void WriteSandboxFile(const std::string& relative, const std::string& bytes);
// Removes a file below the sandbox, when it is there.
void RemoveSandboxFile(const std::string& relative);

// The message service of the run, to queue a picker's answer.
platform::ScriptedMessageService& Messages();

// Forgets the messages shown so far, so that a long run does not grow.
void ClearMessages();

}  // namespace velmora::fuzz
