# What zsh's completion system offers when Tab is pressed at the end of a command line, in an
# interactive zsh on a pseudo-terminal:
#
#   zsh -f zsh_complete.zsh FUNCTION_DIR LINE
#
# prints each match that a completion function adds, a tab, and the text zsh lists for it. The
# shell on the pseudo-terminal sources this same file with --setup to prepare itself.

if [[ $1 == --setup ]]; then
    fpath=($2 $fpath)
    autoload -Uz compinit && compinit -u -D
    # Every match a completion function adds is also written to the capture file, with the text
    # listed for it. Calls that only ask what would match (-O, -A, -D) add nothing: they pass.
    compadd() {
        if (( ${@[(I)-[OAD]*]} )); then
            builtin compadd "$@"
            return
        fi
        local -a matches listed
        local at=${@[(i)-d]}
        (( at < $# )) && listed=("${(@P)@[at + 1]}")
        # -D keeps the listed texts of the words that match, in step with -O's words.
        builtin compadd -O matches -D listed "$@"
        local i
        for ((i = 1; i <= $#matches; i++)); do
            print -r -- "$matches[i]"$'\t'"$listed[i]" >>$capture
        done
        builtin compadd "$@"
    }
    capture=$3
    # A line as wide as the longest description, which a menu otherwise cuts at 80 columns.
    COLUMNS=200
    PS1='<<prompt>> '
    return
fi

zmodload zsh/zpty || exit 1
capture=$(mktemp) || exit 1
zpty shell zsh -f -i
# Set once the shell on the pseudo-terminal is forked, which would otherwise run it on leaving.
trap 'rm -f $capture' EXIT
zpty -w shell "source ${(q)0:A} --setup ${(q)1} ${(q)capture}"
# Typed before the line editor runs, a Tab would reach the terminal's line discipline instead.
zpty -r shell _ '*<<prompt>> *'
zpty -w -n shell "$2"$'\t'
# Keys are read in turn, so the command runs once the completion is over; its output, unlike its
# echo, holds the word whole.
zpty -w shell $'\C-u'"print '<<'done'>>'"
zpty -r shell _ '*<<done>>*'
zpty -d shell
cat $capture
