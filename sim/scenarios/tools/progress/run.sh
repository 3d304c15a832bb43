# shellcheck shell=sh
# The progress follower: a download, the install steps and a failure (101).
# shellcheck source=sim/guest/check.sh
. /usr/lib/sim/check.sh
# Each state lasts two of the follower's one-second polls, so a poll that a
# loaded board delays still sees it.
(
    printf 'Stat:1,DownladRate:0' > /tmp/download_stat.log
    printf 0 > /tmp/update_rate.log; sleep 2
    printf 'Stat:0,DownladRate:60' > /tmp/download_stat.log
    printf 30 > /tmp/update_rate.log; sleep 2
    printf 60 > /tmp/update_rate.log; sleep 2
    printf 101 > /tmp/update_rate.log
) &
sim-progress -n > /tmp/progress.out
rc=$?
cat /tmp/progress.out
check_eq "101 ends the follower with failure" $rc 1
check "the download phase was shown" grep -q ' 30% downloading (Stat:0,DownladRate:60)' /tmp/progress.out
check "the write phase was shown" grep -q ' 60% writing flash' /tmp/progress.out
check "the failure was shown" grep -q ' FAILED' /tmp/progress.out
printf 100 > /tmp/update_rate.log
sim-progress -n > /tmp/done.out
check_eq "100 ends it with success" $? 0
check "done shown" grep -q '100% done' /tmp/done.out
check_done
