# Guest instructions executed, from qemu-user's -d in_asm,exec,nochain log:
# each translated block's instruction count (in_asm), summed over the
# blocks' executions (exec; nochain logs every one). For comparing kernels
# on a target this machine can only emulate:
#   qemu-aarch64 -L /usr/aarch64-linux-gnu -d in_asm,exec,nochain gridsim < input 2>&1 >/dev/null |
#     awk -f bench/qemu_instructions.awk
/^IN:/ { collecting = 1; first = ""; count = 0; next }
collecting && /^0x[0-9a-f]+:/ { if (first == "") { first = substr($1, 3, length($1) - 3) } count++; next }
collecting && !/^0x/ { if (first != "") { sub(/^0+/, "", first); size[first] = count } collecting = 0 }
/^Trace/ { split($0, f, "/"); pc = f[2]; sub(/^0+/, "", pc); total += size[pc]; blocks++ }
END { printf "%d instructions in %d blocks\n", total, blocks }
