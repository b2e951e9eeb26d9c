#!/usr/bin/env bash
# Builds the UI-thread audit (audit.c) into OUT.so for the programs named: one stub for each
# function of GTK, GDK, WebKit, JavaScriptCore and Xlib they call (GDK's pixbuf library, which is
# made for any thread, XFree and XInitThreads are left out).
#
#   tests/support/ui_thread_audit/build.sh OUT.so PROGRAM [PROGRAM...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Only the functions the programs cannot start without: a weak one that stood in here would no
# longer read as missing.
mapfile -t names < <(for program in "$@"; do nm -D --undefined-only "$program"; done | awk '$1 == "U" {print $2}' |
  sed 's/@.*//' |
  grep -E '^(gdk_|gtk_|webkit_|jsc_|X[A-Z])' | grep -v -E '^(gdk_pixbuf_|XFree$|XInitThreads$)' | sort -u)
{
  echo '#include <stddef.h>'
  echo 'const char* const audit_names[] = {'
  for name in "${names[@]}"; do echo "  \"$name\","; done
  echo '};'
  echo 'const unsigned char audit_is_xlib[] = {'
  for name in "${names[@]}"; do [[ $name == X* ]] && echo '  1,' || echo '  0,'; done
  echo '};'
  echo "void* audit_real[${#names[@]}];"
} >"$work/tables.c"
{
  echo '  .text'
  index=0
  for name in "${names[@]}"; do
    cat <<STUB
  .globl $name
  .type $name, @function
$name:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  subq \$192, %rsp
  movq %rdi, 0(%rsp)
  movq %rsi, 8(%rsp)
  movq %rdx, 16(%rsp)
  movq %rcx, 24(%rsp)
  movq %r8, 32(%rsp)
  movq %r9, 40(%rsp)
  movq %rax, 48(%rsp)
  movdqu %xmm0, 64(%rsp)
  movdqu %xmm1, 80(%rsp)
  movdqu %xmm2, 96(%rsp)
  movdqu %xmm3, 112(%rsp)
  movdqu %xmm4, 128(%rsp)
  movdqu %xmm5, 144(%rsp)
  movdqu %xmm6, 160(%rsp)
  movdqu %xmm7, 176(%rsp)
  movl \$$index, %edi
  movq 0(%rsp), %rsi
  movq 8(%rbp), %rdx
  call audit_resolve
  movq %rax, %r11
  movq 0(%rsp), %rdi
  movq 8(%rsp), %rsi
  movq 16(%rsp), %rdx
  movq 24(%rsp), %rcx
  movq 32(%rsp), %r8
  movq 40(%rsp), %r9
  movq 48(%rsp), %rax
  movdqu 64(%rsp), %xmm0
  movdqu 80(%rsp), %xmm1
  movdqu 96(%rsp), %xmm2
  movdqu 112(%rsp), %xmm3
  movdqu 128(%rsp), %xmm4
  movdqu 144(%rsp), %xmm5
  movdqu 160(%rsp), %xmm6
  movdqu 176(%rsp), %xmm7
  leave
  .cfi_def_cfa %rsp, 8
  jmp *%r11
  .cfi_endproc
  .size $name, .-$name
STUB
    index=$((index + 1))
  done
  echo '  .section .note.GNU-stack,"",@progbits'
} >"$work/stubs.S"
[ "${#names[@]}" -gt 0 ] || { echo "no GTK, GDK, WebKit or Xlib function in $*" >&2; exit 1; }
cc -O2 -fPIC -shared -o "$out.part" "$here/audit.c" "$work/tables.c" "$work/stubs.S" -ldl -lpthread
mv "$out.part" "$out"
