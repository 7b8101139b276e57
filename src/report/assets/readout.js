(function(){
function inv(a,f){
 var lo=+a[0],hi=+a[1];
 if(a[2]==='log'){var l=Math.log10(lo);return Math.pow(10,l+f*(Math.log10(hi)-l));}
 return lo+f*(hi-lo);
}
function fmt(v){
 var a=Math.abs(v);
 return (a===0||(a>=1e-3&&a<1e6))?String(+v.toPrecision(4)):v.toExponential(3);
}
var charts=document.querySelectorAll('svg.chart-svg[data-plot]');
for(var i=0;i<charts.length;i++)(function(s){
 var p=s.getAttribute('data-plot').split(' ').map(Number),x=s.getAttribute('data-x').split(' '),
     y=s.getAttribute('data-y').split(' '),u=(s.getAttribute('data-units')||'|').split('|'),
     r=s.querySelector('text.readout');
 if(!r)return;
 s.addEventListener('mousemove',function(e){
  var m=s.getScreenCTM();if(!m)return;
  var q=new DOMPoint(e.clientX,e.clientY).matrixTransform(m.inverse());
  if(q.x<p[0]||q.x>p[2]||q.y<p[1]||q.y>p[3]){r.textContent='';return;}
  r.textContent=fmt(inv(x,(q.x-p[0])/(p[2]-p[0])))+' '+u[0]+'  '+
                fmt(inv(y,(p[3]-q.y)/(p[3]-p[1])))+' '+u[1];
 });
 s.addEventListener('mouseleave',function(){r.textContent='';});
})(charts[i]);
})();
