#pragma once
// Checking a caller's filter program before libpcap's bpf_validate sees it: bpf_validate
// lets through some opcodes on which bpf_filter aborts the process, so every instruction's
// opcode must be one that bpf_filter carries out.

#include <cstddef>
#include <cstdint>

struct bpf_insn;

namespace ombrix::driver {

// True when `code` is an opcode of the classic packet filter that bpf_filter implements.
bool IsValidBpfOpcode(uint16_t code);

// True when every opcode is valid and bpf_validate accepts the program. A program of no
// instructions is refused.
bool IsAcceptableFilter(const bpf_insn* program, std::size_t instructions);

}  // namespace ombrix::driver
