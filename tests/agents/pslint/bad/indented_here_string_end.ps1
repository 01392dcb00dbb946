# Broken on purpose: a here-string's closing '@ must start its line, so this one never ends.
$verifyScript = @'
console.log('ok');
  '@
Write-Output 'after'
