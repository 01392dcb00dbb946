
$ErrorActionPreference = 'Stop'
Stop-Process -Name Claude -ErrorAction SilentlyContinue
Start-Sleep -Seconds 1
$local = @(
  "$env:LOCALAPPDATA\Programs\Claude\Claude.exe",
  "$env:LOCALAPPDATA\Claude\Claude.exe"
) | Where-Object { Test-Path -LiteralPath $_ } | Select-Object -First 1
if ($local) {
  Start-Process -FilePath $local -ErrorAction Stop
  exit 0
}
$app = Get-StartApps | Where-Object { $_.AppID -like 'Claude_*!Claude' -or $_.Name -eq 'Claude' } | Select-Object -First 1
if (-not $app) {
  throw 'Claude app was not found.'
}
Start-Process "shell:AppsFolder\$($app.AppID)" -ErrorAction Stop
