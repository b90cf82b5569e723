# The log is ten thousand lines of seven words, each one short of a call.
mkdir -p c/net
{
  printf 'Tarvex CostLog\r\n'
  i=0
  while [ "$i" -lt 10000 ]; do
    printf '21.03.94 09:15:02 2:2454/101.0 3 148 25 7\r\n'
    i=$((i + 1))
  done
} >c/net/cost3.log
