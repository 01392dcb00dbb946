const thousands = new Intl.NumberFormat('en-US');

export function formatInstallCount(count: number): string {
  if (count >= 10000) {
    const tenThousands = (count / 10000).toFixed(1).replace(/\.0$/, '');
    return `${tenThousands}万次安装`;
  }
  return `${thousands.format(count)}次安装`;
}
