# Broken on purpose: the lint must report these.
$local = @(
  "$env:LOCALAPPDATA\Programs\App\App.exe"
| Where-Object { Test-Path -LiteralPath $_
if ($local {
  Start-Process -FilePath $local
