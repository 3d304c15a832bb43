// SPDX-License-Identifier: GPL-2.0
/*
 * RAM-backed NOR flash of the simulated NOR boards: one MTD device, the
 * whole chip, that the guest init partitions with mtdpart.
 *
 * It behaves as a NOR chip without lock bits: an erase sets whole erase
 * blocks to 0xFF (an erase not on erase-block boundaries is refused with
 * -EINVAL), a write programs any byte range and, as on real NOR, can only
 * clear bits (the new content is the old one AND the data), so a write over
 * data that was not erased first reads back wrong. There is no _lock or
 * _unlock, so the MTD core answers MEMLOCK and MEMUNLOCK with -EOPNOTSUPP.
 *
 * The memory is an array of single pages, reached through kmap_local_page():
 * 32-bit ARM has a vmalloc area of about 240 MiB shared with every mapping
 * of the kernel, too small to be sure of 128 MiB in one piece, and single
 * pages need neither vmalloc space nor contiguous memory.
 */
#include <linux/errno.h>
#include <linux/highmem.h>
#include <linux/kernel.h>
#include <linux/mm.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/mtd/mtd.h>
#include <linux/sched.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/version.h>
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 12, 0)
#include <linux/unaligned.h>
#else
#include <asm/unaligned.h>
#endif

static unsigned long total_size = 131072;
module_param(total_size, ulong, 0444);
MODULE_PARM_DESC(total_size, "size of the chip in KiB (a multiple of erase_size)");

static unsigned long erase_size = 128;
module_param(erase_size, ulong, 0444);
MODULE_PARM_DESC(erase_size, "erase block size in KiB");

/* The name mtdram gives its device, so /proc/mtd reads as it did with it. */
static char *name = "mtdram test device";
module_param(name, charp, 0444);
MODULE_PARM_DESC(name, "name of the MTD device");

/* Pages handled between two chances for the scheduler to run others. */
#define SIMNOR_RESCHED_PAGES 32

enum simnor_op { SIMNOR_READ, SIMNOR_PROGRAM, SIMNOR_ERASE };

struct simnor {
	struct mtd_info mtd;
	struct page **pages;
	unsigned long npages;
};

static struct simnor *chip;

/* NOR programming: bits go from 1 to 0 only. */
static void simnor_program(u8 *dst, const u8 *src, size_t n)
{
	for (; n && !IS_ALIGNED((unsigned long)dst, sizeof(unsigned long)); n--)
		*dst++ &= *src++;
	for (; n >= sizeof(unsigned long); n -= sizeof(unsigned long)) {
		*(unsigned long *)dst &= get_unaligned((const unsigned long *)src);
		dst += sizeof(unsigned long);
		src += sizeof(unsigned long);
	}
	for (; n; n--)
		*dst++ &= *src++;
}

/* Does OP on the chip range [ofs, ofs + len), page by page; buf is the data
 * read or written (unused by an erase). */
static int simnor_access(struct simnor *nor, enum simnor_op op, loff_t ofs, u64 len, u8 *buf)
{
	unsigned long idx;
	size_t in;

	/* The MTD core checks the range; a miss here would be a write past
	 * the page array. */
	if (WARN_ON_ONCE(ofs < 0 || (u64)ofs > nor->mtd.size || len > nor->mtd.size - ofs))
		return -EINVAL;
	idx = ofs >> PAGE_SHIFT;
	in = ofs & ~PAGE_MASK;
	while (len) {
		size_t n = min_t(u64, len, PAGE_SIZE - in);
		u8 *p = kmap_local_page(nor->pages[idx]);

		switch (op) {
		case SIMNOR_READ:
			memcpy(buf, p + in, n);
			break;
		case SIMNOR_PROGRAM:
			simnor_program(p + in, buf, n);
			break;
		case SIMNOR_ERASE:
			memset(p + in, 0xff, n);
			break;
		}
		kunmap_local(p);
		if (buf)
			buf += n;
		len -= n;
		in = 0;
		if (++idx % SIMNOR_RESCHED_PAGES == 0)
			cond_resched();
	}
	return 0;
}

static int simnor_erase(struct mtd_info *mtd, struct erase_info *instr)
{
	if (mtd_mod_by_eb(instr->addr, mtd) || mtd_mod_by_eb(instr->len, mtd))
		return -EINVAL;
	return simnor_access(mtd->priv, SIMNOR_ERASE, instr->addr, instr->len, NULL);
}

static int simnor_read(struct mtd_info *mtd, loff_t from, size_t len, size_t *retlen, u_char *buf)
{
	int ret = simnor_access(mtd->priv, SIMNOR_READ, from, len, buf);

	*retlen = ret ? 0 : len;
	return ret;
}

static int simnor_write(struct mtd_info *mtd, loff_t to, size_t len, size_t *retlen, const u_char *buf)
{
	/* Only a program reads the buffer; the walker's buf is shared with reads. */
	int ret = simnor_access(mtd->priv, SIMNOR_PROGRAM, to, len, (u8 *)buf);

	*retlen = ret ? 0 : len;
	return ret;
}

static void simnor_free(struct simnor *nor)
{
	unsigned long i;

	for (i = 0; i < nor->npages && nor->pages[i]; i++)
		__free_page(nor->pages[i]);
	kvfree(nor->pages);
	kfree(nor);
}

static int __init simnor_init(void)
{
	u64 size = (u64)total_size * 1024;
	u64 esize = (u64)erase_size * 1024;
	u64 ram = (u64)totalram_pages() << PAGE_SHIFT;
	struct simnor *nor;
	struct mtd_info *mtd;
	unsigned long i;
	int ret;

	if (!total_size || !erase_size || esize > U32_MAX || total_size % erase_size) {
		pr_err("simnor: total_size %lu KiB is not a whole number of %lu KiB erase blocks\n",
		       total_size, erase_size);
		return -EINVAL;
	}
	/* Allocating most of the RAM would wake the OOM killer, not fail. */
	if (size > ram / 2) {
		pr_err("simnor: %lu KiB is more than half the RAM (%llu KiB)\n", total_size,
		       (unsigned long long)(ram >> 10));
		return -ENOMEM;
	}
	nor = kzalloc(sizeof(*nor), GFP_KERNEL);
	if (!nor)
		return -ENOMEM;
	nor->npages = DIV_ROUND_UP_ULL(size, PAGE_SIZE);
	nor->pages = kvcalloc(nor->npages, sizeof(*nor->pages), GFP_KERNEL);
	if (!nor->pages) {
		kfree(nor);
		return -ENOMEM;
	}
	for (i = 0; i < nor->npages; i++) {
		nor->pages[i] = alloc_page(GFP_KERNEL | __GFP_HIGHMEM | __GFP_NOWARN);
		if (!nor->pages[i]) {
			pr_err("simnor: out of memory after %lu of %lu pages\n", i, nor->npages);
			simnor_free(nor);
			return -ENOMEM;
		}
		if (i % SIMNOR_RESCHED_PAGES == 0)
			cond_resched();
	}

	mtd = &nor->mtd;
	mtd->name = name;
	mtd->type = MTD_NORFLASH;
	mtd->flags = MTD_CAP_NORFLASH;
	mtd->size = size;
	mtd->erasesize = esize;
	mtd->writesize = 1;
	/* As CFI NOR chips have; UBI refuses a NOR device with none. */
	mtd->writebufsize = 64;
	mtd->owner = THIS_MODULE;
	mtd->priv = nor;
	mtd->_erase = simnor_erase;
	mtd->_read = simnor_read;
	mtd->_write = simnor_write;

	/* A new chip is erased. */
	simnor_access(nor, SIMNOR_ERASE, 0, size, NULL);

	ret = mtd_device_register(mtd, NULL, 0);
	if (ret) {
		simnor_free(nor);
		return ret;
	}
	chip = nor;
	pr_info("simnor: mtd%d \"%s\": %lu KiB NOR flash, %lu KiB erase blocks\n",
		mtd->index, mtd->name, total_size, erase_size);
	return 0;
}

static void __exit simnor_exit(void)
{
	/* An open device holds the module, so this only fails on a bug; the
	 * pages are then left allocated rather than freed under a user. */
	int ret = mtd_device_unregister(&chip->mtd);

	if (ret) {
		pr_err("simnor: cannot remove mtd%d (error %d), its memory stays allocated\n",
		       chip->mtd.index, ret);
		return;
	}
	simnor_free(chip);
}

module_init(simnor_init);
module_exit(simnor_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("RAM-backed NOR flash of the simulated NVR");
