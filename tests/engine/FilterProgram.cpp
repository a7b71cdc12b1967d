#include "FilterProgram.h"

#include <cstddef>
#include <cstring>

std::optional<std::uint32_t> filterAnswer(std::span<const sock_filter> program, int number,
                                          std::uint32_t arch,
                                          const std::array<std::uint64_t, 6>& args) {
    seccomp_data data{};
    data.nr = number;
    data.arch = arch;
    for (std::size_t i = 0; i < args.size(); ++i) data.args[i] = args[i];
    unsigned char bytes[sizeof data];
    std::memcpy(bytes, &data, sizeof data);
    std::uint32_t a = 0;
    std::uint32_t x = 0;
    std::uint32_t memory[BPF_MEMWORDS] = {};
    for (std::size_t pc = 0; pc < program.size(); ++pc) {
        const sock_filter& op = program[pc];
        const std::uint32_t k = op.k;
        const std::uint32_t operand = BPF_SRC(op.code) == BPF_X ? x : k;
        switch (BPF_CLASS(op.code)) {
            case BPF_LD:
                if (BPF_MODE(op.code) == BPF_ABS && BPF_SIZE(op.code) == BPF_W) {
                    if (k > sizeof data - 4) return std::nullopt;
                    std::memcpy(&a, bytes + k, 4);
                } else if (BPF_MODE(op.code) == BPF_IMM) {
                    a = k;
                } else if (BPF_MODE(op.code) == BPF_MEM && k < BPF_MEMWORDS) {
                    a = memory[k];
                } else {
                    return std::nullopt;
                }
                break;
            case BPF_LDX:
                if (BPF_MODE(op.code) == BPF_IMM) {
                    x = k;
                } else if (BPF_MODE(op.code) == BPF_MEM && k < BPF_MEMWORDS) {
                    x = memory[k];
                } else {
                    return std::nullopt;
                }
                break;
            case BPF_ST:
            case BPF_STX:
                if (k >= BPF_MEMWORDS) return std::nullopt;
                memory[k] = BPF_CLASS(op.code) == BPF_ST ? a : x;
                break;
            case BPF_ALU:
                switch (BPF_OP(op.code)) {
                    case BPF_ADD:
                        a += operand;
                        break;
                    case BPF_SUB:
                        a -= operand;
                        break;
                    case BPF_AND:
                        a &= operand;
                        break;
                    case BPF_OR:
                        a |= operand;
                        break;
                    case BPF_LSH:
                        a <<= operand;
                        break;
                    case BPF_RSH:
                        a >>= operand;
                        break;
                    case BPF_NEG:
                        a = 0 - a;
                        break;
                    default:
                        return std::nullopt;
                }
                break;
            case BPF_JMP: {
                if (BPF_OP(op.code) == BPF_JA) {
                    pc += k;
                    break;
                }
                bool taken = false;
                switch (BPF_OP(op.code)) {
                    case BPF_JEQ:
                        taken = a == operand;
                        break;
                    case BPF_JGT:
                        taken = a > operand;
                        break;
                    case BPF_JGE:
                        taken = a >= operand;
                        break;
                    case BPF_JSET:
                        taken = (a & operand) != 0;
                        break;
                    default:
                        return std::nullopt;
                }
                pc += taken ? op.jt : op.jf;
                break;
            }
            case BPF_RET:
                return BPF_RVAL(op.code) == BPF_A ? a : k;
            case BPF_MISC:
                if (BPF_MISCOP(op.code) == BPF_TAX) {
                    x = a;
                } else {
                    a = x;
                }
                break;
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}
