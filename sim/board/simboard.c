// SPDX-License-Identifier: GPL-2.0
/*
 * Board support of the simulated NVR: the board's information files under
 * /proc, the reset hook /proc/rmc/test and the misc driver /dev/hal_misc
 * with its partition lookup. Every text comes from a module parameter, so a
 * scenario sets the board it wants at load time or later through
 * /sys/module/simboard/parameters/.
 */
#include <linux/errno.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/ktime.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/proc_fs.h>
#include <linux/reboot.h>
#include <linux/seq_file.h>
#include <linux/string.h>
#include <linux/uaccess.h>

/* Partition lookup of the misc driver: raw request number and record. */
#define HAL_MISC_GET_PART_INFO 0x40D02
// The record is a 4-byte request code, the name at bytes 4 to 39 and the device path at 40 to 167:
// 4 + 36 = 40 and 40 + 128 = 168.
#define HAL_PART_INFO_SIZE 168
#define HAL_PART_NAME_OFFSET 4
#define HAL_PART_NAME_SIZE 36
#define HAL_PART_DEVICE_OFFSET 40
#define HAL_PART_DEVICE_SIZE 128
#define HAL_PART_REQ_BY_NAME 3

static char *board_type = "NVR-SIM-N9\n";
module_param(board_type, charp, 0644);
MODULE_PARM_DESC(board_type, "text of /proc/board_type (exactly, add the line end yourself)");

static char *uboot_rev = "V1.60\n";
module_param(uboot_rev, charp, 0644);
MODULE_PARM_DESC(uboot_rev, "text of /proc/uboot_rev");

static char *env = "DEVICE_SERIAL_NUMBER:SIM000000000001\n"
		   "MAC_ADDRESS:00:1a:2b:3c:4d:5e\n"
		   "BOARD_SERIAL_NUMBER:SIMBOARD00000001\n";
module_param(env, charp, 0644);
MODULE_PARM_DESC(env, "text of /proc/env (several lines)");

static char *parts = "mdc.bin=/dev/mmcblk0p15";
module_param(parts, charp, 0644);
MODULE_PARM_DESC(parts, "partition map of /dev/hal_misc: name=node[,name=node...]");

static unsigned int lookups;
module_param(lookups, uint, 0444);
MODULE_PARM_DESC(lookups, "number of partition lookups answered or refused");

static unsigned int resets;
module_param(resets, uint, 0444);
MODULE_PARM_DESC(resets, "number of reset requests seen (the first one ends the machine)");

// Read at each reset request, so a change through sysfs applies from the next one.
static int reset_enabled = 1;
module_param(reset_enabled, int, 0644);
MODULE_PARM_DESC(reset_enabled, "1: \"r\" to /proc/rmc/test restarts the machine; 0: only record it");

static struct proc_dir_entry *rmc_dir;

/* Parameters can be rewritten through sysfs at any time. */
static int show_param(struct seq_file *m, char **text)
{
	// A sysfs write to a charp parameter frees the old string, so the lock must be held until the
	// text has been copied out.
	kernel_param_lock(THIS_MODULE);
	seq_puts(m, *text ? *text : "");
	kernel_param_unlock(THIS_MODULE);
	return 0;
}

static int board_type_show(struct seq_file *m, void *v) { return show_param(m, &board_type); }
static int uboot_rev_show(struct seq_file *m, void *v) { return show_param(m, &uboot_rev); }
static int env_show(struct seq_file *m, void *v) { return show_param(m, &env); }

// Only the first byte decides, but the full length is returned so that the writer does not send
// the rest again: "r" with a line end is one request, not a reset followed by an ignored byte.
static ssize_t rmc_test_write(struct file *file, const char __user *buf, size_t len, loff_t *off)
{
	char c;

	if (len == 0)
		return 0;
	if (copy_from_user(&c, buf, 1))
		return -EFAULT;
	if (c != 'r') {
		pr_warn("simboard: /proc/rmc/test ignored 0x%02x\n", (unsigned char)c);
		return len;
	}
	// Counting and logging come before the restart, because nothing after emergency_restart() can
	// be relied on to run.
	resets++;
	pr_emerg("simboard: reset requested through /proc/rmc/test at %llu ms by pid %d (%s)\n",
		 ktime_to_ms(ktime_get_boottime()), task_pid_nr(current), current->comm);
	if (reset_enabled)
		emergency_restart();
	return len;
}

static const struct proc_ops rmc_test_ops = {
	.proc_write = rmc_test_write,
	.proc_lseek = noop_llseek,
};

/* Finds NAME in the map "a=/dev/x,b=/dev/y" and copies its node into NODE. */
static int find_part(const char *name, char *node, size_t size)
{
	const char *p, *end, *eq;
	int ret = -ENOENT;
	size_t nlen = strlen(name);

	kernel_param_lock(THIS_MODULE);
	// strchrnul() gives the terminating NUL when no comma is left; p then stays on it and the loop
	// ends instead of stepping past the string.
	for (p = parts ? parts : ""; *p; p = *end ? end + 1 : end) {
		end = strchrnul(p, ',');
		eq = memchr(p, '=', end - p);
		// The lengths must agree before the bytes are compared, so "mdc" does not match "mdc.bin".
		// An entry without '=' is skipped, and the first match wins.
		if (!eq || (size_t)(eq - p) != nlen || memcmp(p, name, nlen) != 0)
			continue;
		// One byte is kept for the terminator: with the 128-byte node of the ioctl, a path may
		// have at most 127 characters.
		if ((size_t)(end - eq - 1) >= size) {
			ret = -ENAMETOOLONG;
			break;
		}
		memcpy(node, eq + 1, end - eq - 1);
		node[end - eq - 1] = '\0';
		ret = 0;
		break;
	}
	kernel_param_unlock(THIS_MODULE);
	return ret;
}

// Reads just the first 40 bytes of the caller's record and, on success, writes only into its
// device field, so the code and name stay as they were. A refused lookup leaves the record
// untouched.
static long hal_misc_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	unsigned char head[HAL_PART_DEVICE_OFFSET];
	char name[HAL_PART_NAME_SIZE + 1];
	char node[HAL_PART_DEVICE_SIZE];
	void __user *uarg = (void __user *)arg;
	u32 code;
	int ret;

	if (cmd != HAL_MISC_GET_PART_INFO)
		return -ENOTTY;
	if (copy_from_user(head, uarg, sizeof(head)))
		return -EFAULT;
	// The code is little-endian whatever the CPU: bytes 03 00 00 00 give 3. The cast keeps a high
	// top byte from being shifted into the sign bit of an int.
	code = head[0] | head[1] << 8 | head[2] << 16 | (u32)head[3] << 24;
	memcpy(name, head + HAL_PART_NAME_OFFSET, HAL_PART_NAME_SIZE);
	// A name may fill all 36 bytes without a NUL; the extra byte ends it for strlen() and the log.
	name[HAL_PART_NAME_SIZE] = '\0';
	lookups++;
	if (code != HAL_PART_REQ_BY_NAME) {
		pr_warn("simboard: hal_misc request code %u refused\n", code);
		return -EINVAL;
	}
	ret = find_part(name, node, sizeof(node));
	if (ret) {
		pr_warn("simboard: hal_misc lookup \"%s\" refused (%d)\n", name, ret);
		return ret;
	}
	// Copies the text and its NUL only, 16 bytes for "/dev/mmcblk0p15". The rest of node is
	// uninitialised stack and must not reach user space.
	if (copy_to_user((char __user *)uarg + HAL_PART_DEVICE_OFFSET, node, strlen(node) + 1))
		return -EFAULT;
	pr_warn("simboard: hal_misc lookup \"%s\" -> %s\n", name, node);
	return 0;
}

static const struct file_operations hal_misc_fops = {
	.owner = THIS_MODULE,
	.unlocked_ioctl = hal_misc_ioctl,
	.compat_ioctl = compat_ptr_ioctl,
	.llseek = noop_llseek,
};

static struct miscdevice hal_misc = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "hal_misc",
	.fops = &hal_misc_fops,
	.mode = 0666,
};

// Also runs after a partial init: remove_proc_subtree() tolerates a missing entry, and it takes
// "test" away together with "rmc".
static void remove_entries(void)
{
	remove_proc_subtree("rmc", NULL);
	remove_proc_subtree("env", NULL);
	remove_proc_subtree("uboot_rev", NULL);
	remove_proc_subtree("board_type", NULL);
}

static int __init simboard_init(void)
{
	int ret;

	// proc creation reports failure only as NULL, so the fail path returns -ENOMEM, while a
	// misc_register() error is passed on as it is.
	if (!proc_create_single("board_type", 0444, NULL, board_type_show) ||
	    !proc_create_single("uboot_rev", 0444, NULL, uboot_rev_show) ||
	    !proc_create_single("env", 0444, NULL, env_show))
		goto fail;
	rmc_dir = proc_mkdir("rmc", NULL);
	if (!rmc_dir || !proc_create("test", 0200, rmc_dir, &rmc_test_ops))
		goto fail;
	ret = misc_register(&hal_misc);
	if (ret) {
		remove_entries();
		return ret;
	}
	pr_info("simboard: board ready\n");
	return 0;
fail:
	remove_entries();
	return -ENOMEM;
}

static void __exit simboard_exit(void)
{
	// The device goes first, the reverse of the order in init.
	misc_deregister(&hal_misc);
	remove_entries();
}

module_init(simboard_init);
module_exit(simboard_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Board support of the simulated NVR");
