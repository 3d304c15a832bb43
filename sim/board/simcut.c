// SPDX-License-Identifier: GPL-2.0
/*
 * Power cuts for the simulated NVR. Every erase and every write that reaches
 * an MTD flash chip (through a partition, the whole-chip device, UBI or any
 * program) is counted once, at the chip: partitions call their master's
 * operations, so the master's _erase, _write, _write_oob and _panic_write
 * are wrapped. A cut armed at operation K refuses that operation (-EIO),
 * kills at once every user process outside init's session and the spared
 * session, and refuses every later operation until the cut is disarmed, so
 * nothing more reaches the flash: the board has lost its power.
 *
 * Parameters (/sys/module/simcut/parameters/):
 *   ops        operations counted; write 0 to restart the count (and trace)
 *   cut_at     K > 0 arms a cut at operation K; 0 disarms; any write clears
 *              a cut that happened
 *   tripped    1 after a cut until cut_at is written again
 *   spare_sid  session whose processes a cut leaves alone (the test driver)
 *   tear       1: the cut operation is half done first (the first half of a
 *              write's pages reach the flash), as when the power fails
 *              during the page programs of one call
 *   hold_at    K > 0: operation K waits (up to 30 s, until hold_at is
 *              written) before it goes on, so a test can kill its writer
 *              in the middle of a write phase; a writer killed meanwhile
 *              has its operation refused
 *   held       the operation holding now, 0 when none
 *   alter_at   K > 0: write K reaches the flash with the byte in the middle
 *              of its data inverted and is reported done, as a page that
 *              loses its data (no cut, nothing else changes); 0: none
 *   altered    the number of the write that was altered, 0 when none; any
 *              write to alter_at clears it
 *   trace      1: /proc/simcut_ops lists the counted operations
 *              ("N erase|write mtdP OFFSET LENGTH MS", decimal, offset in the
 *              partition, MS milliseconds since boot; "N write|discard
 *              mmcblk0pP OFFSET LENGTH MS" on a block device)
 *   sync       1: every erase and write that went through is flushed to the
 *              chip's backing store (the master's _sync) before it returns,
 *              so a chip kept in a page cache (block2mtd) holds on its disk
 *              what the flash would hold when the whole machine dies
 *   blk        path of a whole block device ("/dev/mmcblk0") whose writes
 *              are counted and cut as well; "" lets it go; a partition or a
 *              device without a blk-mq queue is refused (EINVAL), and then
 *              none is watched
 *
 * On a block device the operation is one request that the disk's queue
 * hands to its driver (blk-mq queue_rq): a write, a discard, a secure erase
 * or a write of zeroes; a driver command that writes (REQ_OP_DRV_OUT) counts
 * too, as "command". A request the driver sends back busy to be dispatched
 * again is counted once. Reads are never refused; after a cut every request
 * but a read fails (BLK_STS_IOERR) before the driver sees it, flushes
 * included, so nothing the page cache still holds reaches the card later.
 * The queue's operations are swapped for a copy with a wrapped queue_rq
 * while the queue is frozen and quiesced. A block write is never torn
 * (tear applies to MTD writes) and never held.
 *
 * Only portable kernel interfaces are used (MTD notifier, blk-mq freeze and
 * quiesce, send_sig, RCU process walk), so the module builds for every
 * kernel flavour.
 */
#include <linux/blk-mq.h>
#include <linux/blkdev.h>
#include <linux/errno.h>
#include <linux/delay.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/mm.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/moduleparam.h>
#include <linux/mtd/mtd.h>
#include <linux/proc_fs.h>
#include <linux/rcupdate.h>
#include <linux/sched.h>
#include <linux/sched/signal.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/spinlock.h>

#define SIMCUT_MAX_MASTERS 8
#define SIMCUT_MAX_PARTS 32
#define SIMCUT_TRACE_MAX 32768
#define SIMCUT_MAX_BLK_PARTS 64

struct simcut_master {
	struct mtd_info *mtd;
	int users; /* registered devices on this master */
	int (*erase)(struct mtd_info *mtd, struct erase_info *instr);
	int (*write)(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen, const u_char *buf);
	int (*panic_write)(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen, const u_char *buf);
	int (*write_oob)(struct mtd_info *mtd, loff_t to, struct mtd_oob_ops *ops);
};

struct simcut_part {
	struct mtd_info *mtd;
	struct mtd_info *master;
	int index;
	u64 offset; /* in the master */
	u64 size;
	int is_master;
};

enum simcut_kind { SIMCUT_MTD, SIMCUT_BLK };

struct simcut_op {
	u32 ms; /* since boot */
	u8 erase; /* MTD: an erase; block: a discard (1) or a driver command (2) */
	u8 kind;
	s16 part; /* mtd index; block: partition number, 0 the whole disk */
	u64 offset; /* bytes, in the partition */
	u32 len;
};

/* A partition of the watched disk, as it was when it was attached. */
struct simcut_blk_part {
	int partno;
	sector_t start;
	sector_t nr;
};

static DEFINE_SPINLOCK(simcut_lock);
static struct simcut_master masters[SIMCUT_MAX_MASTERS];
static struct simcut_part parts[SIMCUT_MAX_PARTS];
static struct simcut_op *trace_buf;

static unsigned int ops;
module_param(ops, uint, 0644);
MODULE_PARM_DESC(ops, "flash operations counted (write 0 to restart)");

static unsigned int tripped;
module_param(tripped, uint, 0444);
MODULE_PARM_DESC(tripped, "1 after a cut, until cut_at is written");

static int spare_sid;
module_param(spare_sid, int, 0644);
MODULE_PARM_DESC(spare_sid, "session left alone by a cut");

static unsigned int tear;
module_param(tear, uint, 0644);
MODULE_PARM_DESC(tear, "1: the cut write is half done");

static unsigned int trace;
module_param(trace, uint, 0644);
MODULE_PARM_DESC(trace, "1: list the counted operations in /proc/simcut_ops");

static unsigned int hold_at;
module_param(hold_at, uint, 0644);
MODULE_PARM_DESC(hold_at, "operation K waits until released or its writer is killed");

static unsigned int held;
module_param(held, uint, 0444);
MODULE_PARM_DESC(held, "operation holding now (0: none)");

/* Arms operation K (a parameter's new value) and clears what the last
 * armed one left, as one step under the lock. */
static int simcut_arm(const char *val, unsigned int *at, unsigned int *done)
{
	unsigned int k;
	unsigned long flags;
	int ret = kstrtouint(val, 0, &k);

	if (ret)
		return ret;
	spin_lock_irqsave(&simcut_lock, flags);
	*at = k;
	*done = 0;
	spin_unlock_irqrestore(&simcut_lock, flags);
	return 0;
}

static unsigned int alter_at;
static unsigned int altered;
static int alter_at_set(const char *val, const struct kernel_param *kp)
{
	return simcut_arm(val, &alter_at, &altered);
}
static const struct kernel_param_ops alter_at_ops = {
	.set = alter_at_set,
	.get = param_get_uint,
};
module_param_cb(alter_at, &alter_at_ops, &alter_at, 0644);
MODULE_PARM_DESC(alter_at, "write K stores one byte changed and reports done (0: none)");
module_param(altered, uint, 0444);
MODULE_PARM_DESC(altered, "the write that was altered (0: none)");

static unsigned int sync_ops;
module_param_named(sync, sync_ops, uint, 0644);
MODULE_PARM_DESC(sync, "1: flush every erase and write to the backing store before it returns");

/* With sync set, a finished operation reaches the backing store first. */
static int simcut_flush(struct mtd_info *mtd, int ret)
{
	if (!ret && READ_ONCE(sync_ops) && mtd->_sync)
		mtd->_sync(mtd);
	return ret;
}

static unsigned int cut_at;
static int cut_at_set(const char *val, const struct kernel_param *kp)
{
	return simcut_arm(val, &cut_at, &tripped);
}
static const struct kernel_param_ops cut_at_ops = {
	.set = cut_at_set,
	.get = param_get_uint,
};
module_param_cb(cut_at, &cut_at_ops, &cut_at, 0644);
MODULE_PARM_DESC(cut_at, "arm a cut at operation K (0: none)");

/* Every user process but init, init's session and the spared session. */
static void simcut_kill_all(void)
{
	struct task_struct *p, *init = NULL;
	struct pid *init_sid = NULL;

	rcu_read_lock();
	for_each_process(p) {
		if (is_global_init(p)) {
			init = p;
			break;
		}
	}
	if (init)
		init_sid = task_session(init);
	for_each_process(p) {
		struct pid *sid;

		if ((p->flags & PF_KTHREAD) || is_global_init(p))
			continue;
		sid = task_session(p);
		if (sid == init_sid || (spare_sid > 0 && pid_nr(sid) == spare_sid))
			continue;
		send_sig(SIGKILL, p, 1);
	}
	rcu_read_unlock();
}

static struct simcut_master *find_master(struct mtd_info *mtd)
{
	int i;

	for (i = 0; i < SIMCUT_MAX_MASTERS; i++)
		if (masters[i].mtd == mtd)
			return &masters[i];
	return NULL;
}

/* The registered device that holds a master offset; a partition before the
 * whole chip. */
static int find_part(struct mtd_info *master, u64 ofs, u32 *part_ofs)
{
	int i, best = -1;

	for (i = 0; i < SIMCUT_MAX_PARTS; i++) {
		struct simcut_part *sp = &parts[i];

		if (!sp->mtd || sp->master != master || ofs < sp->offset || ofs >= sp->offset + sp->size)
			continue;
		if (best < 0 || parts[best].is_master)
			best = i;
	}
	if (best < 0)
		return -1;
	*part_ofs = (u32)(ofs - parts[best].offset);
	return parts[best].index;
}

enum simcut_verdict { SIMCUT_GO, SIMCUT_REFUSE, SIMCUT_TEAR, SIMCUT_ALTER };

static int blk_find_part(sector_t sector, u64 *part_ofs);

/* Counts one operation (on an MTD master, or on the watched disk at byte
 * OFS of the disk) and says what becomes of it; *number is its number. */
static enum simcut_verdict simcut_count_op(enum simcut_kind kind, struct mtd_info *master, int erase, u64 ofs,
					   u64 len, unsigned int *number)
{
	unsigned long flags;
	enum simcut_verdict v = SIMCUT_GO;
	int cut = 0, hold = 0;
	unsigned int n;

	spin_lock_irqsave(&simcut_lock, flags);
	if (tripped) {
		spin_unlock_irqrestore(&simcut_lock, flags);
		return SIMCUT_REFUSE;
	}
	ops++;
	if (trace && trace_buf && ops <= SIMCUT_TRACE_MAX) {
		struct simcut_op *op = &trace_buf[ops - 1];
		u64 part_ofs = 0;

		op->ms = jiffies_to_msecs(jiffies - INITIAL_JIFFIES);
		op->erase = erase;
		op->kind = kind;
		if (kind == SIMCUT_BLK) {
			op->part = (s16)blk_find_part(ofs >> SECTOR_SHIFT, &part_ofs);
		} else {
			u32 mofs = 0;

			op->part = (s16)find_part(master, ofs, &mofs);
			part_ofs = mofs;
		}
		op->offset = part_ofs;
		op->len = (u32)len;
	}
	n = ops;
	if (number)
		*number = n;
	if (hold_at && ops == hold_at && kind == SIMCUT_MTD)
		hold = 1;
	if (alter_at && ops == alter_at && !erase && kind == SIMCUT_MTD) {
		altered = n;
		v = SIMCUT_ALTER;
	}
	if (cut_at && ops == cut_at) {
		tripped = 1;
		cut = 1;
		v = (tear && !erase && kind == SIMCUT_MTD) ? SIMCUT_TEAR : SIMCUT_REFUSE;
	}
	spin_unlock_irqrestore(&simcut_lock, flags);
	if (cut) {
		pr_info("simcut: power cut at operation %u (%s%s at 0x%llx)\n", cut_at,
			kind == SIMCUT_BLK ? "block " : "", erase ? "erase" : "write", (unsigned long long)ofs);
		simcut_kill_all();
		return v;
	}
	if (hold) {
		int i;

		held = n;
		for (i = 0; i < 1500 && READ_ONCE(hold_at) == n && !fatal_signal_pending(current); i++)
			msleep(20);
		held = 0;
		if (fatal_signal_pending(current))
			return SIMCUT_REFUSE;
	}
	return v;
}

static enum simcut_verdict simcut_count(struct mtd_info *master, int erase, u64 ofs, u64 len)
{
	return simcut_count_op(SIMCUT_MTD, master, erase, ofs, len, NULL);
}

/* Half of a write's length, in whole pages. */
static size_t half_pages(struct mtd_info *mtd, size_t len)
{
	size_t page = mtd->writesize ? mtd->writesize : 1;

	return (len / 2) / page * page;
}

/* A copy of a write's data with the byte in its middle inverted (what an
 * altered write stores), or NULL when there is no memory for it. */
static u_char *altered_copy(const u_char *buf, size_t len)
{
	u_char *copy = kvmalloc(len, GFP_KERNEL);

	if (copy) {
		memcpy(copy, buf, len);
		copy[len / 2] ^= 0xFF;
		pr_info("simcut: write %u stores byte 0x%zx of its data altered\n", altered, len / 2);
	}
	return copy;
}

static int simcut_erase(struct mtd_info *mtd, struct erase_info *instr)
{
	struct simcut_master *m;
	int (*fn)(struct mtd_info *, struct erase_info *);
	unsigned long flags;

	spin_lock_irqsave(&simcut_lock, flags);
	m = find_master(mtd);
	fn = m ? m->erase : NULL;
	spin_unlock_irqrestore(&simcut_lock, flags);
	if (!fn)
		return -EIO;
	if (simcut_count(mtd, 1, instr->addr, instr->len) != SIMCUT_GO) {
		instr->fail_addr = MTD_FAIL_ADDR_UNKNOWN;
		return -EIO;
	}
	return simcut_flush(mtd, fn(mtd, instr));
}

static int simcut_do_write(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen, const u_char *buf,
			   int panic)
{
	struct simcut_master *m;
	int (*fn)(struct mtd_info *, loff_t, size_t, size_t *, const u_char *);
	unsigned long flags;
	enum simcut_verdict v;

	spin_lock_irqsave(&simcut_lock, flags);
	m = find_master(mtd);
	fn = m ? (panic ? m->panic_write : m->write) : NULL;
	spin_unlock_irqrestore(&simcut_lock, flags);
	if (!fn)
		return -EIO;
	v = simcut_count(mtd, 0, to, len);
	if (v == SIMCUT_REFUSE)
		return -EIO;
	if (v == SIMCUT_TEAR) {
		size_t half = half_pages(mtd, len);

		if (half)
			fn(mtd, to, half, retlen, buf);
		return -EIO;
	}
	if (v == SIMCUT_ALTER && len) {
		u_char *copy = altered_copy(buf, len);
		int ret;

		if (!copy)
			return -ENOMEM;
		ret = fn(mtd, to, len, retlen, copy);
		kvfree(copy);
		return panic ? ret : simcut_flush(mtd, ret);
	}
	return panic ? fn(mtd, to, len, retlen, buf) : simcut_flush(mtd, fn(mtd, to, len, retlen, buf));
}

static int simcut_write(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen, const u_char *buf)
{
	return simcut_do_write(mtd, to, len, retlen, buf, 0);
}

static int simcut_panic_write(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen, const u_char *buf)
{
	return simcut_do_write(mtd, to, len, retlen, buf, 1);
}

static int simcut_write_oob(struct mtd_info *mtd, loff_t to, struct mtd_oob_ops *oob)
{
	struct simcut_master *m;
	int (*fn)(struct mtd_info *, loff_t, struct mtd_oob_ops *);
	unsigned long flags;
	enum simcut_verdict v;

	spin_lock_irqsave(&simcut_lock, flags);
	m = find_master(mtd);
	fn = m ? m->write_oob : NULL;
	spin_unlock_irqrestore(&simcut_lock, flags);
	if (!fn)
		return -EIO;
	v = simcut_count(mtd, 0, to, oob->len ? oob->len : oob->ooblen);
	if (v == SIMCUT_REFUSE)
		return -EIO;
	if (v == SIMCUT_TEAR) {
		size_t half = half_pages(mtd, oob->len);

		if (half && !oob->oobbuf) {
			struct mtd_oob_ops part = *oob;

			part.len = half;
			fn(mtd, to, &part);
		}
		return -EIO;
	}
	if (v == SIMCUT_ALTER && oob->datbuf && oob->len) {
		struct mtd_oob_ops part = *oob;
		u_char *copy = altered_copy(oob->datbuf, oob->len);
		int ret;

		if (!copy)
			return -ENOMEM;
		part.datbuf = copy;
		ret = fn(mtd, to, &part);
		kvfree(copy);
		oob->retlen = part.retlen;
		oob->oobretlen = part.oobretlen;
		return simcut_flush(mtd, ret);
	}
	return simcut_flush(mtd, fn(mtd, to, oob));
}

static void simcut_add(struct mtd_info *mtd)
{
	struct mtd_info *master = mtd_get_master(mtd);
	struct simcut_master *m;
	unsigned long flags;
	int i;

	spin_lock_irqsave(&simcut_lock, flags);
	for (i = 0; i < SIMCUT_MAX_PARTS; i++) {
		if (!parts[i].mtd) {
			parts[i].mtd = mtd;
			parts[i].master = master;
			parts[i].index = mtd->index;
			parts[i].offset = mtd_get_master_ofs(mtd, 0);
			parts[i].size = mtd->size;
			parts[i].is_master = (mtd == master);
			break;
		}
	}
	m = find_master(master);
	if (!m) {
		m = find_master(NULL);
		if (!m) {
			spin_unlock_irqrestore(&simcut_lock, flags);
			pr_warn("simcut: too many flash chips, %s not watched\n", mtd->name);
			return;
		}
		m->mtd = master;
		m->users = 0;
		m->erase = master->_erase;
		m->write = master->_write;
		m->panic_write = master->_panic_write;
		m->write_oob = master->_write_oob;
		if (master->_erase)
			master->_erase = simcut_erase;
		if (master->_write)
			master->_write = simcut_write;
		if (master->_panic_write)
			master->_panic_write = simcut_panic_write;
		if (master->_write_oob)
			master->_write_oob = simcut_write_oob;
	}
	m->users++;
	spin_unlock_irqrestore(&simcut_lock, flags);
}

static void simcut_restore(struct simcut_master *m)
{
	struct mtd_info *master = m->mtd;

	if (master->_erase == simcut_erase)
		master->_erase = m->erase;
	if (master->_write == simcut_write)
		master->_write = m->write;
	if (master->_panic_write == simcut_panic_write)
		master->_panic_write = m->panic_write;
	if (master->_write_oob == simcut_write_oob)
		master->_write_oob = m->write_oob;
}

static void simcut_remove(struct mtd_info *mtd)
{
	struct mtd_info *master = mtd_get_master(mtd);
	struct simcut_master *m;
	unsigned long flags;
	int i;

	spin_lock_irqsave(&simcut_lock, flags);
	for (i = 0; i < SIMCUT_MAX_PARTS; i++)
		if (parts[i].mtd == mtd)
			memset(&parts[i], 0, sizeof(parts[i]));
	m = find_master(master);
	if (m && --m->users <= 0) {
		/* The chip goes away with its last device; put its own
		 * operations back for whatever its driver still does. */
		simcut_restore(m);
		memset(m, 0, sizeof(*m));
	}
	spin_unlock_irqrestore(&simcut_lock, flags);
}

static struct mtd_notifier simcut_notifier = {
	.add = simcut_add,
	.remove = simcut_remove,
};

/* ---- Block devices: the watched disk's requests, at its queue. */

static DEFINE_MUTEX(simcut_blk_mutex);
static struct block_device *blk_bdev;
static struct request_queue *blk_queue;
static const struct blk_mq_ops *blk_orig_ops;
static struct blk_mq_ops blk_ops;
static char blk_path[64];
static char blk_name[32];
static struct simcut_blk_part blk_parts[SIMCUT_MAX_BLK_PARTS];
static int blk_nparts;

/* Partition number of a disk sector (0: none, the whole disk) and the byte
 * offset in it. Called under simcut_lock. */
static int blk_find_part(sector_t sector, u64 *part_ofs)
{
	int i;

	for (i = 0; i < blk_nparts; i++) {
		struct simcut_blk_part *bp = &blk_parts[i];

		if (sector >= bp->start && sector < bp->start + bp->nr) {
			*part_ofs = (u64)(sector - bp->start) << SECTOR_SHIFT;
			return bp->partno;
		}
	}
	*part_ofs = (u64)sector << SECTOR_SHIFT;
	return 0;
}

/* A request the driver sent back busy is dispatched again later: it counts
 * once, then. */
static void simcut_uncount(unsigned int n)
{
	unsigned long flags;

	spin_lock_irqsave(&simcut_lock, flags);
	if (ops == n)
		ops--;
	spin_unlock_irqrestore(&simcut_lock, flags);
}

static blk_status_t simcut_queue_rq(struct blk_mq_hw_ctx *hctx, const struct blk_mq_queue_data *bd)
{
	struct request *rq = bd->rq;
	enum req_op op = req_op(rq);
	unsigned int n = 0;
	blk_status_t st;
	int what;

	if (op == REQ_OP_FLUSH)
		return READ_ONCE(tripped) ? BLK_STS_IOERR : blk_orig_ops->queue_rq(hctx, bd);
	if (!op_is_write(op))
		return blk_orig_ops->queue_rq(hctx, bd);
	switch (op) {
	case REQ_OP_WRITE:
		what = 0;
		break;
	case REQ_OP_DISCARD:
	case REQ_OP_SECURE_ERASE:
	case REQ_OP_WRITE_ZEROES:
		what = 1;
		break;
	default:
		what = 2;
		break;
	}
	if (simcut_count_op(SIMCUT_BLK, NULL, what, (u64)blk_rq_pos(rq) << SECTOR_SHIFT, blk_rq_bytes(rq), &n) !=
	    SIMCUT_GO)
		return BLK_STS_IOERR;
	st = blk_orig_ops->queue_rq(hctx, bd);
	if (st == BLK_STS_RESOURCE || st == BLK_STS_DEV_RESOURCE)
		simcut_uncount(n);
	return st;
}

/* Takes the partitions of the disk as they are now. */
static void blk_snapshot(struct gendisk *disk)
{
	struct block_device *part;
	unsigned long idx, flags;
	static struct simcut_blk_part found[SIMCUT_MAX_BLK_PARTS]; /* under simcut_blk_mutex */
	int n = 0;

	rcu_read_lock();
	xa_for_each(&disk->part_tbl, idx, part) {
		if (!part->bd_partno || n >= SIMCUT_MAX_BLK_PARTS)
			continue;
		found[n].partno = part->bd_partno;
		found[n].start = part->bd_start_sect;
		found[n].nr = bdev_nr_sectors(part);
		n++;
	}
	rcu_read_unlock();
	spin_lock_irqsave(&simcut_lock, flags);
	memcpy(blk_parts, found, sizeof(found[0]) * n);
	blk_nparts = n;
	spin_unlock_irqrestore(&simcut_lock, flags);
}

/* Swaps the queue's operations while no request is in flight or being
 * dispatched. */
static void blk_swap_ops(struct request_queue *q, const struct blk_mq_ops *to)
{
	blk_mq_freeze_queue(q);
	blk_mq_quiesce_queue(q);
	q->mq_ops = to;
	blk_mq_unquiesce_queue(q);
	blk_mq_unfreeze_queue(q);
}

static void blk_detach(void)
{
	if (!blk_bdev)
		return;
	if (blk_queue->mq_ops == &blk_ops)
		blk_swap_ops(blk_queue, blk_orig_ops);
	blkdev_put(blk_bdev, FMODE_READ);
	blk_bdev = NULL;
	blk_queue = NULL;
	blk_path[0] = '\0';
	blk_nparts = 0;
}

static int blk_attach(const char *path)
{
	struct block_device *bdev = blkdev_get_by_path(path, FMODE_READ, NULL);
	struct request_queue *q;

	if (IS_ERR(bdev))
		return PTR_ERR(bdev);
	q = bdev_get_queue(bdev);
	if (bdev_is_partition(bdev) || !q || !q->mq_ops || !q->mq_ops->queue_rq) {
		blkdev_put(bdev, FMODE_READ);
		return -EINVAL;
	}
	blk_bdev = bdev;
	blk_queue = q;
	blk_orig_ops = q->mq_ops;
	blk_ops = *q->mq_ops;
	blk_ops.queue_rq = simcut_queue_rq;
	/* Every request one by one through queue_rq. */
	blk_ops.queue_rqs = NULL;
	strscpy(blk_path, path, sizeof(blk_path));
	strscpy(blk_name, bdev->bd_disk->disk_name, sizeof(blk_name));
	blk_snapshot(bdev->bd_disk);
	blk_swap_ops(q, &blk_ops);
	pr_info("simcut: watching %s (%d partitions)\n", blk_name, blk_nparts);
	return 0;
}

static int blk_set(const char *val, const struct kernel_param *kp)
{
	char path[64];
	int ret = 0;

	strscpy(path, val, sizeof(path));
	strim(path);
	mutex_lock(&simcut_blk_mutex);
	if (blk_bdev && !strcmp(path, blk_path)) {
		blk_snapshot(blk_bdev->bd_disk);
	} else {
		blk_detach();
		if (path[0])
			ret = blk_attach(path);
	}
	mutex_unlock(&simcut_blk_mutex);
	return ret;
}

static int blk_get(char *buf, const struct kernel_param *kp)
{
	int n;

	mutex_lock(&simcut_blk_mutex);
	n = scnprintf(buf, PAGE_SIZE, "%s\n", blk_path);
	mutex_unlock(&simcut_blk_mutex);
	return n;
}

static const struct kernel_param_ops blk_param_ops = {
	.set = blk_set,
	.get = blk_get,
};
module_param_cb(blk, &blk_param_ops, NULL, 0644);
MODULE_PARM_DESC(blk, "whole block device whose writes are counted and cut (\"\": none)");

static void blk_op_name(const struct simcut_op *op, char *buf, size_t size)
{
	size_t l = strlen(blk_name);

	if (op->part <= 0)
		scnprintf(buf, size, "%s", blk_name);
	else
		scnprintf(buf, size, "%s%s%d", blk_name, (l && blk_name[l - 1] >= '0' && blk_name[l - 1] <= '9') ? "p" : "",
			  op->part);
}

static int simcut_ops_show(struct seq_file *s, void *v)
{
	unsigned int i, n = ops;

	if (n > SIMCUT_TRACE_MAX)
		n = SIMCUT_TRACE_MAX;
	for (i = 0; i < n && trace_buf; i++) {
		struct simcut_op *op = &trace_buf[i];
		char dev[48];

		if (op->kind == SIMCUT_BLK) {
			static const char *const names[] = { "write", "discard", "command" };

			blk_op_name(op, dev, sizeof(dev));
			seq_printf(s, "%u %s %s %llu %u %u\n", i + 1, names[op->erase < 3 ? op->erase : 2], dev,
				   (unsigned long long)op->offset, op->len, op->ms);
			continue;
		}
		seq_printf(s, "%u %s mtd%d %llu %u %u\n", i + 1, op->erase ? "erase" : "write", op->part,
			   (unsigned long long)op->offset, op->len, op->ms);
	}
	return 0;
}

static int simcut_ops_open(struct inode *inode, struct file *file)
{
	return single_open_size(file, simcut_ops_show, NULL, 64 * (size_t)(ops < SIMCUT_TRACE_MAX ? ops + 1 : SIMCUT_TRACE_MAX));
}

static const struct proc_ops simcut_ops_fops = {
	.proc_open = simcut_ops_open,
	.proc_read = seq_read,
	.proc_lseek = seq_lseek,
	.proc_release = single_release,
};

static int __init simcut_init(void)
{
	trace_buf = kvcalloc(SIMCUT_TRACE_MAX, sizeof(*trace_buf), GFP_KERNEL);
	if (!trace_buf)
		return -ENOMEM;
	if (!proc_create("simcut_ops", 0444, NULL, &simcut_ops_fops)) {
		kvfree(trace_buf);
		return -ENOMEM;
	}
	register_mtd_user(&simcut_notifier);
	return 0;
}

static void __exit simcut_exit(void)
{
	unsigned long flags;
	int i;

	mutex_lock(&simcut_blk_mutex);
	blk_detach();
	mutex_unlock(&simcut_blk_mutex);
	unregister_mtd_user(&simcut_notifier);
	spin_lock_irqsave(&simcut_lock, flags);
	for (i = 0; i < SIMCUT_MAX_MASTERS; i++)
		if (masters[i].mtd)
			simcut_restore(&masters[i]);
	spin_unlock_irqrestore(&simcut_lock, flags);
	remove_proc_entry("simcut_ops", NULL);
	kvfree(trace_buf);
}

module_init(simcut_init);
module_exit(simcut_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Power cuts at chosen flash operations for the NVR simulator");
