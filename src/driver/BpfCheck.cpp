/*
 * Checks a caller's filter program in two passes. First, each instruction's opcode must equal one
 * of the values listed in IsValidBpfOpcode. Only when all of them pass is the whole program handed
 * to libpcap's bpf_validate for its own structural checks.
 */
#include "driver/BpfCheck.h"

#include <pcap/pcap.h>

#include <climits>

namespace ombrix::driver {

// The match is by exact value, so a code must equal one listed class, size, mode, operation and
// source combination. A listed code with any further bit set falls to default and is refused.
bool IsValidBpfOpcode(uint16_t code) {
    switch (code) {
    // Loads into A: immediate, absolute, indirect, length, scratch memory.
    case BPF_LD | BPF_IMM:
    case BPF_LD | BPF_W | BPF_ABS:
    case BPF_LD | BPF_H | BPF_ABS:
    case BPF_LD | BPF_B | BPF_ABS:
    case BPF_LD | BPF_W | BPF_IND:
    case BPF_LD | BPF_H | BPF_IND:
    case BPF_LD | BPF_B | BPF_IND:
    case BPF_LD | BPF_W | BPF_LEN:
    case BPF_LD | BPF_MEM:
    // Loads into X.
    case BPF_LDX | BPF_IMM:
    case BPF_LDX | BPF_MEM:
    case BPF_LDX | BPF_W | BPF_LEN:
    case BPF_LDX | BPF_B | BPF_MSH:
    // Stores.
    case BPF_ST:
    case BPF_STX:
    // Arithmetic with a constant or X.
    case BPF_ALU | BPF_ADD | BPF_K:
    case BPF_ALU | BPF_SUB | BPF_K:
    case BPF_ALU | BPF_MUL | BPF_K:
    case BPF_ALU | BPF_DIV | BPF_K:
    case BPF_ALU | BPF_MOD | BPF_K:
    case BPF_ALU | BPF_AND | BPF_K:
    case BPF_ALU | BPF_OR | BPF_K:
    case BPF_ALU | BPF_XOR | BPF_K:
    case BPF_ALU | BPF_LSH | BPF_K:
    case BPF_ALU | BPF_RSH | BPF_K:
    case BPF_ALU | BPF_ADD | BPF_X:
    case BPF_ALU | BPF_SUB | BPF_X:
    case BPF_ALU | BPF_MUL | BPF_X:
    case BPF_ALU | BPF_DIV | BPF_X:
    case BPF_ALU | BPF_MOD | BPF_X:
    case BPF_ALU | BPF_AND | BPF_X:
    case BPF_ALU | BPF_OR | BPF_X:
    case BPF_ALU | BPF_XOR | BPF_X:
    case BPF_ALU | BPF_LSH | BPF_X:
    case BPF_ALU | BPF_RSH | BPF_X:
    // Negation takes no operand, so only its bare form is listed.
    case BPF_ALU | BPF_NEG:
    // Jumps.
    case BPF_JMP | BPF_JA:
    case BPF_JMP | BPF_JEQ | BPF_K:
    case BPF_JMP | BPF_JGT | BPF_K:
    case BPF_JMP | BPF_JGE | BPF_K:
    case BPF_JMP | BPF_JSET | BPF_K:
    case BPF_JMP | BPF_JEQ | BPF_X:
    case BPF_JMP | BPF_JGT | BPF_X:
    case BPF_JMP | BPF_JGE | BPF_X:
    case BPF_JMP | BPF_JSET | BPF_X:
    // Returns and register moves.
    case BPF_RET | BPF_K:
    case BPF_RET | BPF_A:
    case BPF_MISC | BPF_TAX:
    case BPF_MISC | BPF_TXA:
        return true;
    default:
        return false;
    }
}

bool IsAcceptableFilter(const bpf_insn* program, std::size_t instructions) {
    // An empty program is refused here, and so is one longer than INT_MAX, because bpf_validate
    // takes its count as an int and the cast below would not hold the value.
    if (instructions == 0 || instructions > INT_MAX) return false;
    for (std::size_t i = 0; i < instructions; ++i) {
        if (!IsValidBpfOpcode(program[i].code)) return false;
    }
    // The opcode pass runs first, so bpf_validate only sees programs built of listed opcodes; a
    // nonzero result from it means accepted.
    return bpf_validate(program, static_cast<int>(instructions)) != 0;
}

}  // namespace ombrix::driver
